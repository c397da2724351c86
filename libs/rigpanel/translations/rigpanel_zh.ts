<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="ru_RU">
<context>
    <name>cMainWindow</name>
    <message>
        <source>Выбор устройств...</source>
        <translation>选择设备...</translation>
    </message>
</context>
<context>
    <name>cConWindow</name>
    <message>
        <source>БУ</source>
        <translation>控制单元</translation>
    </message>
    <message>
        <source>ДП</source>
        <translation>位移传感器</translation>
    </message>
    <message>
        <source>Энкодер</source>
        <translation>Encoder</translation>
    </message>
    <message>
        <source>Колесо</source>
        <translation>测量轮</translation>
    </message>
    <message>
        <source>Одометр</source>
        <translation>里程表</translation>
    </message>
    <message>
        <source>Катушка</source>
        <translation>线圈传感器</translation>
    </message>
    <message>
        <source>ДП АБ</source>
        <translation>天线单元位移传感器</translation>
    </message>
</context>
<context>
    <name>cDataBU</name>
    <message>
        <source>Блок управления</source>
        <translation>控制块</translation>
    </message>
    <message>
        <source>Поколение:</source>
        <translation>代:</translation>
    </message>
    <message>
        <source>Версия прошивки:</source>
        <translation>软件版本:</translation>
    </message>
    <message>
        <source>Кол-во точек:</source>
        <translation>点数:</translation>
    </message>
</context>
<context>
    <name>cDataAB</name>
    <message>
        <source>Антенный блок</source>
        <translation>天线单元</translation>
    </message>
    <message>
        <source>Поколение:</source>
        <translation>代:</translation>
    </message>
    <message>
        <source>Версия прошивки:</source>
        <translation>软件版本:</translation>
    </message>
    <message>
        <source>Кол-во точек:</source>
        <translation>点数:</translation>
    </message>
    <message>
        <source>Канал:</source>
        <translation>通道:</translation>
    </message>
</context>
<context>
    <name>cDataDPI</name>
    <message>
        <source>Умный ДП</source>
        <translation>智能位移传感器</translation>
    </message>
    <message>
        <source>Серийный номер:</source>
        <translation>编号:</translation>
    </message>
    <message>
        <source>Количество импульсов:</source>
        <translation>脉冲数:</translation>
    </message>
    <message>
        <source>Тип:</source>
        <translation>位置:</translation>
    </message>
    <message>
        <source>Колесо</source>
        <translation>车轮</translation>
    </message>
    <message>
        <source>Правое</source>
        <translation>右</translation>
    </message>
    <message>
        <source>Левое</source>
        <translation>左</translation>
    </message>
    <message>
        <source>Диаметр(мм):</source>
        <translation>车轮(mm):</translation>
    </message>
    <message>
        <source>Внешний</source>
        <translation>外部</translation>
    </message>
    <message>
        <source>Внутренний</source>
        <translation>内部</translation>
    </message>
    <message>
        <source>Включить устройство</source>
        <translation>打开设备</translation>
    </message>
    <message>
        <source>Выключить устройство</source>
        <translation>关闭设备</translation>
    </message>
</context>
<context>
    <name>cDataSimpleDP</name>
    <message>
        <source>Датчик перемещения</source>
        <translation>位移传感器</translation>
    </message>
    <message>
        <source>Тип:</source>
        <translation>位置:</translation>
    </message>
    <message>
        <source>Диаметр(мм):</source>
        <translation>车轮(mm):</translation>
    </message>
    <message>
        <source>Импульсы:</source>
        <translation>脉冲:</translation>
    </message>
    <message>
        <source>Внешний</source>
        <translation>外部</translation>
    </message>
    <message>
        <source>Внутренний</source>
        <translation>内部</translation>
    </message>
    <message>
        <source>Включить устройство</source>
        <translation>打开设备</translation>
    </message>
    <message>
        <source>Выключить устройство</source>
        <translation>关闭设备</translation>
    </message>
</context>
<context>
    <name>cDataGPS</name>
    <message>
        <source>Год:</source>
        <translation>年:</translation>
    </message>
    <message>
        <source>Месяц:</source>
        <translation>月:</translation>
    </message>
    <message>
        <source>День:</source>
        <translation>天:</translation>
    </message>
    <message>
        <source>Час:</source>
        <translation>时:</translation>
    </message>
    <message>
        <source>Широта:</source>
        <translation>纬度:</translation>
    </message>
    <message>
        <source>Долгота:</source>
        <translation>经度:</translation>
    </message>
    <message>
        <source>Спутники:</source>
        <translation>卫星:</translation>
    </message>
    <message>
        <source>Включить устройство</source>
        <translation>打开设备</translation>
    </message>
    <message>
        <source>Выключить устройство</source>
        <translation>关闭设备</translation>
    </message>
</context>
<context>
    <name>cSimpleAB</name>
    <message>
        <source>Развертка:</source>
        <translation>时标:</translation>
    </message>
    <message>
        <source>Сдвиг:</source>
        <translation>移:</translation>
    </message>
    <message>
        <source>Грубый сдвиг:</source>
        <translation>粗糙的转变:</translation>
    </message>
    <message>
        <source>Лог. канал:</source>
        <translation>逻辑通道:</translation>
    </message>
</context>
</TS>
