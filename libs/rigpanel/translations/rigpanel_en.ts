<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="ru_RU">
<context>
    <name>cMainWindow</name>
    <message>
        <source>Выбор устройств...</source>
        <translation>Select devices...</translation>
    </message>
</context>
<context>
    <name>cConWindow</name>
    <message>
        <source>БУ</source>
        <translation>CU</translation>
    </message>
    <message>
        <source>ДП</source>
        <translation>DP</translation>
    </message>
    <message>
        <source>Энкодер</source>
        <translation>Encoder</translation>
    </message>
    <message>
        <source>Колесо</source>
        <translation>Wheel</translation>
    </message>
    <message>
        <source>Одометр</source>
        <translation>Odometer</translation>
    </message>
    <message>
        <source>Катушка</source>
        <translation>Coil</translation>
    </message>
    <message>
        <source>ДП АБ</source>
        <translation>AU DP</translation>
    </message>
</context>
<context>
    <name>cDataBU</name>
    <message>
        <source>Блок управления</source>
        <translation>CU</translation>
    </message>
    <message>
        <source>Поколение:</source>
        <translation>Generations:</translation>
    </message>
    <message>
        <source>Версия прошивки:</source>
        <translation>Software version:</translation>
    </message>
    <message>
        <source>Кол-во точек:</source>
        <translation>Count samples:</translation>
    </message>
</context>
<context>
    <name>cDataAB</name>
    <message>
        <source>Антенный блок</source>
        <translation>AU</translation>
    </message>
    <message>
        <source>Поколение:</source>
        <translation>Generations:</translation>
    </message>
    <message>
        <source>Версия прошивки:</source>
        <translation>Software version:</translation>
    </message>
    <message>
        <source>Кол-во точек:</source>
        <translation>Count samples:</translation>
    </message>
    <message>
        <source>Канал:</source>
        <translation>Channel:</translation>
    </message>
</context>
<context>
    <name>cDataDPI</name>
    <message>
        <source>Умный ДП</source>
        <translation>Smart DP</translation>
    </message>
    <message>
        <source>Серийный номер:</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <source>Количество импульсов:</source>
        <translation>Pulses:</translation>
    </message>
    <message>
        <source>Тип:</source>
        <translation>Position:</translation>
    </message>
    <message>
        <source>Колесо</source>
        <translation>Sense of rotation</translation>
    </message>
    <message>
        <source>Правое</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>Левое</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Диаметр(мм):</source>
        <translation>Wheel(mm):</translation>
    </message>
    <message>
        <source>Внешний</source>
        <translation>External</translation>
    </message>
    <message>
        <source>Внутренний</source>
        <translation>Inbuild</translation>
    </message>
    <message>
        <source>Включить устройство</source>
        <translation>Turn ON</translation>
    </message>
    <message>
        <source>Выключить устройство</source>
        <translation>Turn OFF</translation>
    </message>
</context>
<context>
    <name>cDataSimpleDP</name>
    <message>
        <source>Датчик перемещения</source>
        <translation>DP</translation>
    </message>
    <message>
        <source>Тип:</source>
        <translation>Position:</translation>
    </message>
    <message>
        <source>Диаметр(мм):</source>
        <translation>Wheel(mm):</translation>
    </message>
    <message>
        <source>Импульсы:</source>
        <translation>Pulses:</translation>
    </message>
    <message>
        <source>Внешний</source>
        <translation>External</translation>
    </message>
    <message>
        <source>Внутренний</source>
        <translation>Inbuild</translation>
    </message>
    <message>
        <source>Включить устройство</source>
        <translation>Turn ON</translation>
    </message>
    <message>
        <source>Выключить устройство</source>
        <translation>Turn OFF</translation>
    </message>
</context>
<context>
    <name>cDataGPS</name>
    <message>
        <source>Год:</source>
        <translation>Year:</translation>
    </message>
    <message>
        <source>Месяц:</source>
        <translation>Month:</translation>
    </message>
    <message>
        <source>День:</source>
        <translation>Day:</translation>
    </message>
    <message>
        <source>Час:</source>
        <translation>Hour:</translation>
    </message>
    <message>
        <source>Широта:</source>
        <translation>Latitude:</translation>
    </message>
    <message>
        <source>Долгота:</source>
        <translation>Longitude:</translation>
    </message>
    <message>
        <source>Спутники:</source>
        <translation>Satelite:</translation>
    </message>
    <message>
        <source>Включить устройство</source>
        <translation>Turn ON</translation>
    </message>
    <message>
        <source>Выключить устройство</source>
        <translation>Turn OFF</translation>
    </message>
</context>
<context>
    <name>cSimpleAB</name>
    <message>
        <source>Развертка:</source>
        <translation>Scale:</translation>
    </message>
    <message>
        <source>Сдвиг:</source>
        <translation>Shift:</translation>
    </message>
    <message>
        <source>Грубый сдвиг:</source>
        <translation>Rough:</translation>
    </message>
    <message>
        <source>Лог. канал:</source>
        <translation>Logical channel:</translation>
    </message>
</context>
</TS>
