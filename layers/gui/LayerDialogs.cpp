#include "LayerDialogs.h"

#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "LayersStringIds.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace dlv {

namespace {
QString Str(unsigned id) { return QString::fromStdString(LoadString(id)); }

QDialogButtonBox* OkCancel(QDialog* d) {
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return b;
}
} // namespace

bool EditLayerProps(QWidget* parent, LayerProps& props) {
    QDialog d(parent);
    d.setObjectName("CLayerProp");
    d.setWindowTitle(Str(ids::kPropsTitle));
    auto* form = new QFormLayout(&d);
    auto* id = new QLabel(QString::number(props.id), &d);
    auto* name = new QLineEdit(QString::fromStdString(props.name), &d);
    auto* eps = new QDoubleSpinBox(&d);
    eps->setObjectName("epsilon");
    eps->setRange(1.0, 100.0);
    eps->setDecimals(2);
    eps->setValue(props.epsilon);
    auto* vel = new QLabel(&d);
    const auto showVelocity = [&] { vel->setText(QString::number(300.0 / std::sqrt(eps->value()), 'f', 2)); };
    showVelocity();
    QObject::connect(eps, &QDoubleSpinBox::valueChanged, &d, showVelocity);
    QColor colour(int(props.colour & 0xFF), int((props.colour >> 8) & 0xFF), int((props.colour >> 16) & 0xFF));
    auto* pick = new QPushButton(colour.name(), &d);
    QObject::connect(pick, &QPushButton::clicked, &d, [&] {
        const QColor c = QColorDialog::getColor(colour, &d);
        if (c.isValid()) {
            colour = c;
            pick->setText(c.name());
        }
    });
    auto* fill = new QSpinBox(&d);
    fill->setRange(0, 19);
    fill->setValue(props.fill);
    form->addRow("Id", id);
    form->addRow("Имя", name);
    form->addRow("ε", eps);
    form->addRow("V, мм/нс", vel);
    form->addRow("Цвет", pick);
    form->addRow("Штриховка", fill);
    form->addRow(OkCancel(&d));
    if (d.exec() != QDialog::Accepted)
        return false;
    props.name = name->text().toStdString();
    props.epsilon = eps->value();
    props.velocity = 300.0 / std::sqrt(props.epsilon);
    props.colour = uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
    props.fill = fill->value();
    return true;
}

QDialog* ShowAutoPickOptions(QWidget* view, AutoPickOptions& opts) {
    auto* d = new QDialog(view);
    d->setObjectName("CAutoPikOpt");
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(Str(lcmd::kAutoPick));
    auto* form = new QFormLayout(d);
    auto* crit = new QComboBox(d);
    crit->setObjectName("criterion");
    const std::pair<const char*, int> kCriteria[] = {
        {"Максимум", 1}, {"Ноль", 0}, {"Минимум", -1}, {"фаза", 2}, {"фаз. переход", 3}};
    for (const auto& [text, value] : kCriteria) {
        crit->addItem(QString::fromUtf8(text), value);
        if (value == opts.criterion)
            crit->setCurrentIndex(crit->count() - 1);
    }
    QObject::connect(crit, &QComboBox::currentIndexChanged, d, [&opts, crit] { opts.criterion = crit->currentData().toInt(); });
    auto* right = new QCheckBox(QString::fromUtf8("Вправо"), d);
    auto* left = new QCheckBox(QString::fromUtf8("Влево"), d);
    right->setChecked(opts.right);
    left->setChecked(opts.left);
    // At least one direction stays ticked.
    QObject::connect(right, &QCheckBox::toggled, d, [&opts, left, right](bool on) {
        opts.right = on;
        if (!on && !left->isChecked())
            left->setChecked(true);
    });
    QObject::connect(left, &QCheckBox::toggled, d, [&opts, left, right](bool on) {
        opts.left = on;
        if (!on && !right->isChecked())
            right->setChecked(true);
    });
    auto* length = new QSpinBox(d);
    length->setRange(1, 250000);
    length->setValue(opts.length);
    QObject::connect(length, &QSpinBox::valueChanged, d, [&opts](int v) { opts.length = v; });
    auto* shift = new QSpinBox(d);
    shift->setRange(1, 500);
    shift->setValue(opts.shift);
    QObject::connect(shift, &QSpinBox::valueChanged, d, [&opts](int v) { opts.shift = v; });
    form->addRow(QString::fromUtf8("Критерий"), crit);
    form->addRow(right);
    form->addRow(left);
    form->addRow(QString::fromUtf8("Длина"), length);
    form->addRow(QString::fromUtf8("Сдвиг"), shift);
    d->show();
    return d;
}

bool AskImageSize(QWidget* parent, int* cr, bool* trueScale, int* vs, int* hs) {
    QDialog d(parent);
    d.setWindowTitle(Str(lcmd::kImageSize));
    auto* form = new QFormLayout(&d);
    auto* cols = new QSpinBox(&d);
    cols->setRange(1, 50000);
    cols->setValue(cr[0]);
    auto* rows = new QSpinBox(&d);
    rows->setRange(1, 32000);
    rows->setValue(cr[1]);
    auto* scale = new QCheckBox(&d);
    scale->setChecked(*trueScale);
    auto* v = new QSpinBox(&d);
    v->setRange(1, 1000000);
    v->setValue(*vs);
    auto* h = new QSpinBox(&d);
    h->setRange(1, 1000000);
    h->setValue(*hs);
    form->addRow(QString::fromUtf8("Ширина"), cols);
    form->addRow(QString::fromUtf8("Высота"), rows);
    form->addRow(QString::fromUtf8("Масштаб"), scale);
    form->addRow(QString::fromUtf8("Верт. 1:"), v);
    form->addRow(QString::fromUtf8("Гор. 1:"), h);
    form->addRow(OkCancel(&d));
    if (d.exec() != QDialog::Accepted)
        return false;
    cr[0] = cols->value();
    cr[1] = rows->value();
    *trueScale = scale->isChecked();
    *vs = v->value();
    *hs = h->value();
    return true;
}

std::string AskTroughFile(QWidget* parent, int i, const std::string& docPath) {
    static const char* const kTitles[] = {"Выберите левый профиль", "Выберите средний профиль", "Выберите правый профиль"};
    const QFileInfo doc(QString::fromStdString(docPath));
    QString path = QFileDialog::getOpenFileName(parent, QString::fromUtf8(kTitles[i]), doc.absolutePath(),
                                                "Delvora32 layer Files (*.ldt);;All Files (*)");
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += ".ldt";
    return path.toStdString();
}

} // namespace dlv
