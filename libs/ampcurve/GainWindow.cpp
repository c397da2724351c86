/*
 * Shows the gain profile over the amplified trace and lets the user change it with the mouse, the
 * mode buttons or a file. The drawing area and the window share one model with the host: an edit
 * writes to the model, moves its change count, and Recompute then refreshes the cached gains and
 * the amplified samples that painting uses. Edits in the area reach the host through
 * profileChanged and Notify, while the buttons call Notify after the area has been refreshed. Code
 * that changes the model must call Changed before Recompute, or the old gains stay in use.
 */
#include "GainWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dlv {

GainTexts GainWindowTexts(int index) {
    static const char* const kTexts[3][13] = {
        {"нс", "м", "Установить линейный профиль усиления", "Установить пользовательский профиль усиления",
         "Загрузить профиль усиления из файла", "Сохранить профиль усиления в файл", "Загрузка профиля усиления",
         "Сохранение профиля усиления", "Ошибка", "Не могу загрузить профиль усиления",
         "Не могу сохранить профиль усиления", "Профили усиления (*.ac)", "Профиль усиления"},
        {"ns", "m", "Set linear gain", "Set user gain profile", "Load gain profile form file",
         "Save gain profile to file", "Gain profile loading", "Gain profile saving", "Error",
         "Cannot load gain profile", "Cannot save gain profile", "Gain profiles (*.ac)", "Gain profile"},
        {"纳秒", "米", "设置线性增益", "设置用户增益分布", "负载增益分布表单文件", "游戏保存配置文件到文件",
         "增益分布加载", "增益分布降耗", "错误", "无法加载增益分布", "无法保存增益分布", "增益曲线 (*.ac)",
         "增益曲线"}};
    GainTexts t;
    if (index < 0 || index > 2)
        return t;
    // Ids start at 1: 1 and 2 are the axis units, 3 to 6 the button tips in button order, 7 and 8
    // the dialog captions, 9 to 11 the error title and messages, 12 the file filter and 13 the
    // window title.
    for (int id = 1; id <= 13; ++id)
        t.insert(id, QString::fromUtf8(kTexts[index][id - 1]));
    return t;
}

// ---- the curve area ----

GainRenderArea::GainRenderArea(GainCurveModel* model, int timeRangeNs, double permittivity, QWidget* parent)
    : QWidget(parent), m_model(model), m_timeRange(timeRangeNs), m_permittivity(permittivity),
      m_seenChange(model->changeCount - 1), m_texts(GainWindowTexts(0)) {
    // The seen change count starts one behind the model's, so the first Recompute takes the gains
    // as stale.
    m_gains.fill(1.0);
    setAttribute(Qt::WA_NoSystemBackground);
    // paintEvent fills the whole rectangle itself, so Qt need not clear it first, which avoids
    // flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and hovering over a point would
    // go unnoticed.
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::NoFocus);
}

void GainRenderArea::setDistMode(bool distMode) {
    m_distMode = distMode;
    update();
}

void GainRenderArea::SetTrace(const float* samples, int count) {
    // The clamp keeps the copy inside the fixed arrays; samples past kMaxSamples are dropped and a
    // negative count becomes 0. The samples are copied, so the caller's buffer is free after the
    // call. A null pointer gives a flat zero trace of that length.
    count = std::clamp(count, 0, kMaxSamples);
    if (samples)
        std::copy(samples, samples + count, m_raw.begin());
    else
        std::fill(m_raw.begin(), m_raw.begin() + count, 0.0f);
    m_tracePresent = true;
    m_count = count;
    Recompute();
    update();
}

// Rebuilds the amplified samples and their peak on each call, but asks the model for gains only
// when they are stale, since each one costs a segment search and a power.
void GainRenderArea::Recompute() {
    m_maxShown = 0;
    // Each gain depends on the sample count too, so a trace of another
    // length recomputes as well.
    const bool recompute =
        m_model->changeCount != m_seenChange || (m_firstTrace && m_tracePresent) || m_count != m_gainsCount;
    // The count is noted here, so a further call without an edit or a new length reuses the gains.
    m_seenChange = m_model->changeCount;
    if (m_tracePresent)
        m_firstTrace = false;
    if (recompute)
        m_gainsCount = m_count;
    for (int i = 0; i < m_count; ++i) {
        if (recompute)
            m_gains[size_t(i)] = m_model->GainFactor(i, m_count);
        m_shown[size_t(i)] = float(m_raw[size_t(i)] * m_gains[size_t(i)]);
        m_maxShown = std::max(m_maxShown, double(std::fabs(m_shown[size_t(i)])));
    }
}

// Maps profile fractions to pixels inside the margins. In an area of 460 by 335 pixels PW is 400
// and PH is 300, so gain 0.5 at depth 0.25 lands at (210, 80). The press and move handlers invert
// this with the same offsets, so the margins must be changed together.
QPoint GainRenderArea::Drawn(double gain, double depth) const {
    return {int(10 + gain * PW()), int(5 + depth * PH())};
}

// Measures from the drawn pixel positions, so what the user sees is what can be grabbed. Where
// circles overlap the lowest index wins; -1 means no point is nearer than 10 pixels.
int GainRenderArea::HitPoint(QPoint pos) const {
    for (size_t k = 0; k < m_model->points.size(); ++k) {
        const QPoint d = Drawn(m_model->points[k].gain, m_model->points[k].depth) - pos;
        if (std::hypot(d.x(), d.y()) < 10)
            return int(k);
    }
    return -1;
}

bool GainRenderArea::HitHandle(QPoint pos) const {
    // The linear gain is reached at the end of the trace, so its handle sits at depth 1.
    const QPoint d = Drawn(m_model->linearGainDb / GainCurveModel::kFullScaleDb, 1.0) - pos;
    return std::hypot(d.x(), d.y()) < 10;
}

void GainRenderArea::ShowValueTip(QPoint at, int db) {
    QToolTip::showText(mapToGlobal(at), QString::number(db) + QStringLiteral(" dB"), this);
}

void GainRenderArea::DrawCircle(QPainter& p, QPoint c, bool dragged, bool hovered) {
    p.setPen(Qt::black);
    p.setBrush(dragged ? QColor(255, 255, 0) : hovered ? QColor(255, 0, 0) : QColor(0, 255, 0));
    p.drawEllipse(c, 5, 5);
    p.setBrush(Qt::NoBrush);
}

void GainRenderArea::drawUserGainLine(QPainter& p) {
    QPolygon line;
    for (const GainCurvePoint& pt : m_model->points)
        line << Drawn(pt.gain, pt.depth);
    p.setPen(QPen(Qt::red, 2));
    p.drawPolyline(line);
    // The polyline has one vertex for each model point in the same order, so the drag and hover
    // indices apply to both.
    for (int k = 0; k < line.size(); ++k)
        DrawCircle(p, line[k], m_dragging && k == m_dragIndex, k == m_hoverIndex);
}

void GainRenderArea::DrawDepthAxis(QPainter& p) {
    const int W = width(), H = height(), ph = PH();
    p.setPen(Qt::blue);
    p.drawLine(W - 10, 5, W - 10, H - 30);
    p.drawText(QRect(QPoint(W - 50, H - 60), QPoint(W - 14, H - 31)), Qt::AlignRight | Qt::AlignVCenter,
               m_texts.value(m_distMode ? 2 : 1));
    int q = m_timeRange % 10 == 0 ? 10 : 5;
    double step = 0;
    if (m_distMode) {
        // Depth is half the two-way path. With 511 samples, 100 ns and a permittivity of 9 it is
        // 100e-9 * 3e8 / (2 * 3) = 5 m. The lower bound on the permittivity keeps the square root
        // valid and the divisor above zero.
        if (m_depthM == 0 && m_timeRange != 0)
            m_depthM = m_count / 511.0 * m_timeRange * 1e-9 * 3e8 / (2 * std::sqrt(std::max(m_permittivity, 1e-9)));
        if (m_depthM != 0) {
            step = m_depthM < 1 ? 0.1 : 0.5;
            q = std::max(int(m_depthM / step), 1);
            // Doubles the step until there are fewer than ten divisions, more than 30 pixels
            // apart. For 5 m on 300 pixels, 0.5 m gives ten divisions, so the step becomes 1 m
            // with five divisions of 60 pixels.
            while (q >= 10 || ph / q <= 30) {
                step *= 2;
                q = int(m_depthM / step);
                // A very low area could double the step past the whole depth; one division is kept
                // so that nothing divides by zero.
                if (q == 0) {
                    q = 1;
                    break;
                }
            }
        }
    }
    for (int i = 0; i < q; ++i) {
        const int y = 5 + i * ph / q;
        p.drawLine(W - 10, y, W - 20, y);
        // Without a time range the ticks have no values to show and stay bare.
        if (m_timeRange == 0)
            continue;
        QString label;
        // step is above zero only when metres are shown and the depth is known; otherwise the
        // labels divide the time range, for example 0, 10, 20 and so on for 100 ns in ten parts.
        if (step > 0) {
            const double v = i * step;
            label = step != std::floor(step) ? QString::number(v, 'f', 1) : QString::number(v, 'g');
        } else {
            label = QString::number(int(double(i) * m_timeRange / q));
        }
        p.drawText(QRect(QPoint(0, y - 10), QPoint(W - 23, y + 9)), Qt::AlignRight | Qt::AlignVCenter, label);
    }
}

void GainRenderArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int W = width(), H = height(), pw = PW(), ph = PH();
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.drawRect(0, 0, W - 1, H - 1);

    p.setPen(Qt::blue);
    p.drawLine(10, H - 30, W - 50, H - 30);
    const int tick = pw / 7;
    // Seven divisions of 20 dB make up the 140 dB full scale, so the ticks line up with the gains
    // that Drawn places.
    for (int k = 0; k <= 7; ++k) {
        const int x = 10 + k * pw / 7;
        p.drawLine(x, H - 30, x, H - 20);
        p.drawText(QRect(x - tick / 2, H - 20, tick, 19), Qt::AlignCenter, QString::number(20 * k));
    }
    p.drawText(QRect(QPoint(W - 50, H - 20), QPoint(W - 1, H - 1)), Qt::AlignCenter, QStringLiteral("dB"));

    if (m_tracePresent && m_count > 0) {
        const int h = pw / 2;
        // The largest amplified sample reaches half the plot width from the centre line. An
        // all-zero trace has no peak to divide by and is drawn as a straight line.
        const double scale = m_maxShown > 0 ? h / m_maxShown : 0.0;
        QPolygonF line;
        // Sample i is placed at the fraction i / count, the same depth GainFactor uses, so each
        // sample lies level with the part of the curve that amplifies it.
        for (int i = 0; i < m_count; ++i)
            line << QPointF(10 + h + m_shown[size_t(i)] * scale, 5 + double(i) * ph / m_count);
        p.setPen(Qt::black);
        p.drawPolyline(line);
    }

    p.setRenderHint(QPainter::Antialiasing);
    if (m_model->mode == 0) {
        const QPoint handle = Drawn(m_model->linearGainDb / GainCurveModel::kFullScaleDb, 1.0);
        p.setPen(QPen(Qt::red, 2));
        // Gain in dB grows in proportion to depth in this mode, so a straight line from 0 dB at
        // the top is the exact profile.
        p.drawLine(QPoint(10, 5), handle);
        // In linear mode the index 1 stands for the handle, both for hovering and for dragging.
        DrawCircle(p, handle, m_dragging, m_hoverIndex == 1);
    } else if (m_model->mode == 1) {
        drawUserGainLine(p);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawDepthAxis(p);
}

void GainRenderArea::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int mode = m_model->mode;
    if (e->button() == Qt::LeftButton && mode == 1) {
        const int hit = HitPoint(pos);
        // An existing point takes precedence over adding one, so a press on a circle starts a
        // drag.
        if (hit >= 0) {
            m_dragging = true;
            m_dragIndex = hit;
            m_lastPos = pos;
            update();
            return;
        }
        // A press in the margins would give fractions outside 0..1, so it adds no point.
        if (pos.x() < 10 || pos.x() > width() - 50 || pos.y() < 5 || pos.y() > height() - 30) {
            e->ignore();
            return;
        }
        // The inverse of Drawn: with PW 400, a press at x 210 gives a gain of 0.5.
        m_model->points.push_back({double(pos.x() - 10) / PW(), double(pos.y() - 5) / PH()});
        // Interpolation and the drawn line both follow vector order, so the new point has to be
        // moved to its place by depth.
        m_model->SortPoints();
        m_model->Changed();
        update();
        Q_EMIT profileChanged();
        // The curve shows the new point at once; the amplified trace follows when the button is
        // released.
        m_recomputeAtRelease = true;
    } else if (e->button() == Qt::LeftButton && mode == 0) {
        if (HitHandle(pos)) {
            m_dragging = true;
            m_dragIndex = 1;
            m_lastPos = pos;
            update();
        }
    } else if (e->button() == Qt::RightButton && mode == 1) {
        const int hit = HitPoint(pos);
        // Also covers a miss (-1). The first and last points cannot be removed, so the curve keeps
        // its ends and the two points GainFactor needs.
        if (hit <= 0 || hit >= int(m_model->points.size()) - 1) {
            e->ignore();
            return;
        }
        m_model->points.erase(m_model->points.begin() + hit);
        m_model->Changed();
        // The points behind the erased one have moved down by one, so the old hover index would
        // mark the wrong circle.
        m_hoverIndex = -1;
        Recompute();
        update();
        Q_EMIT profileChanged();
    } else {
        e->ignore();
    }
}

void GainRenderArea::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int mode = m_model->mode;
    if (m_dragging) {
        if (mode == 1 && m_dragIndex >= 0 && m_dragIndex < int(m_model->points.size())) {
            GainCurvePoint& pt = m_model->points[size_t(m_dragIndex)];
            // Moves by the distance since the last event, so a point grabbed off its centre does
            // not jump to the cursor. Sorting waits for the release, because it could give the
            // dragged point another index.
            QPoint d = Drawn(pt.gain, pt.depth) + (pos - m_lastPos);
            // The end points change only their gain; their depths stay fixed.
            const bool end = m_dragIndex == 0 || m_dragIndex == int(m_model->points.size()) - 1;
            if (end)
                d.setY(Drawn(pt.gain, pt.depth).y());
            // The limits are the plot edges, so the fractions computed below stay within 0..1: x =
            // width() - 50 gives exactly PW() / PW().
            d.setX(std::clamp(d.x(), 10, width() - 50));
            d.setY(std::clamp(d.y(), 5, height() - 30));
            pt.gain = double(d.x() - 10) / PW();
            if (!end)
                pt.depth = double(d.y() - 5) / PH();
            m_model->Changed();
            ShowValueTip(d, int(pt.gain * GainCurveModel::kFullScaleDb));
        } else if (mode == 0) {
            // The handle follows the cursor's horizontal position directly. The result is cut to
            // whole dB: g = 0.5 gives 70.
            const double g = std::clamp(double(pos.x() - 10) / PW(), 0.0, 1.0);
            m_model->linearGainDb = int(g * GainCurveModel::kFullScaleDb);
            m_model->Changed();
            ShowValueTip(Drawn(g, 1.0), m_model->linearGainDb);
        }
        m_lastPos = pos;
        // The trace follows the drag live, while the host is told only at the release.
        Recompute();
        update();
        return;
    }
    if (mode == 1) {
        const int hit = HitPoint(pos);
        // Acting only on a change avoids a repaint and a new tip for each mouse move.
        if (hit != m_hoverIndex) {
            m_hoverIndex = hit;
            update();
            if (hit >= 0) {
                const GainCurvePoint& pt = m_model->points[size_t(hit)];
                ShowValueTip(Drawn(pt.gain, pt.depth), int(pt.gain * GainCurveModel::kFullScaleDb));
            } else {
                QToolTip::hideText();
            }
        }
    } else if (mode == 0) {
        const bool hit = HitHandle(pos);
        if (hit && m_hoverIndex == -1) {
            m_hoverIndex = 1;
            update();
            ShowValueTip(Drawn(m_model->linearGainDb / GainCurveModel::kFullScaleDb, 1.0), m_model->linearGainDb);
        } else if (!hit && m_hoverIndex != -1) {
            m_hoverIndex = -1;
            QToolTip::hideText();
            update();
        }
    }
}

void GainRenderArea::mouseReleaseEvent(QMouseEvent*) {
    if (m_dragging) {
        m_dragging = false;
        m_dragIndex = -1;
        // A dragged point may have passed a neighbour, so the order by depth is restored before
        // the host is told.
        if (m_model->mode == 1) {
            m_model->SortPoints();
            m_model->Changed();
        }
        update();
        Q_EMIT profileChanged();
    }
    // Completes the adding of a point, which left the amplified trace to be refreshed here.
    if (m_recomputeAtRelease) {
        Recompute();
        update();
        m_recomputeAtRelease = false;
    }
}

// ---- the window ----

CGainWindow::CGainWindow(GainCurveModel* model, int timeRangeNs, double permittivity, QWidget* parent)
    : QDialog(parent), m_model(model), m_texts(GainWindowTexts(0)) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFocusPolicy(Qt::NoFocus);
    m_area = new GainRenderArea(model, timeRangeNs, permittivity, this);
    m_area->setObjectName(QStringLiteral("gainArea"));
    // Edits made with the mouse reach the host callback by this connection.
    connect(m_area, &GainRenderArea::profileChanged, this, &CGainWindow::profileChangedSlot);

    static const char* const kIcons[4] = {":/Images/kuLinear.png", ":/Images/kuUser.png", ":/Images/kuLoad.png",
                                          ":/Images/kuSave.png"};
    using Slot = void (CGainWindow::*)(bool);
    static const Slot kSlots[4] = {&CGainWindow::kuLinearButtonClickedSlot, &CGainWindow::kuUserButtonClickedSlot,
                                   &CGainWindow::kuLoadButtonClickedSlot, &CGainWindow::kuSaveButtonClickedSlot};
    // The first two buttons choose the mode and stay pressed; the other two are plain actions for
    // loading and saving. Tip ids begin at 3, so button k uses text 3 + k.
    for (int k = 0; k < 4; ++k) {
        auto* b = new QToolButton(this);
        b->setIcon(QIcon(QString::fromLatin1(kIcons[k])));
        b->setIconSize({40, 40});
        b->setFixedSize(50, 50);
        b->setObjectName(QStringLiteral("gainButton%1").arg(k));
        b->setCheckable(k < 2);
        b->setToolTip(m_texts.value(3 + k));
        if (k < 2)
            b->setStyleSheet(QStringLiteral("QToolButton:checked { background-color: rgb(255, 0, 0); }"));
        connect(b, &QToolButton::clicked, this, kSlots[k]);
        m_buttons[size_t(k)] = b;
    }

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(m_buttons[0], 0, Qt::AlignTop);
    column->addWidget(m_buttons[1], 0, Qt::AlignTop);
    column->addSpacing(30);
    column->addWidget(m_buttons[2], 0, Qt::AlignTop);
    column->addWidget(m_buttons[3], 0, Qt::AlignTop);
    column->addSpacerItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(m_area);
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addLayout(column);
    main->addLayout(right);

    m_buttons[0]->setChecked(m_model->mode == 0);
    m_buttons[1]->setChecked(m_model->mode == 1);
    // Moves the count so that the refresh after it recomputes the gains even if the profile has
    // not changed.
    m_model->Changed();
    ModelChanged();
    setWindowTitle(m_texts.value(13));

    // The default asks through Qt's file dialogs; an empty result means that the user cancelled.
    askPath = [this](bool save, const QString& caption, const QString& start, const QString& filter) {
        return save ? QFileDialog::getSaveFileName(this, caption, start, filter)
                    : QFileDialog::getOpenFileName(this, caption, start, filter);
    };
}

void CGainWindow::ModelChanged() {
    // The check marks are set from the model. A click on the active mode's button would otherwise
    // leave it unchecked, as Qt toggles it before the slot runs.
    m_buttons[0]->setChecked(m_model->mode == 0);
    m_buttons[1]->setChecked(m_model->mode == 1);
    m_area->Recompute();
    m_area->update();
}

void CGainWindow::SetPath(const QString& path) {
    const QFileInfo fi(path);
    m_lastFolder = fi.absolutePath();
    setWindowTitle(fi.fileName());
}

bool CGainWindow::SetLanguage(int index) {
    m_texts = GainWindowTexts(index);
    m_area->SetTexts(m_texts);
    // For an unknown index the title and button tips keep their old language.
    if (m_texts.isEmpty())
        return false;
    setWindowTitle(m_texts.value(13));
    for (int k = 0; k < 4; ++k)
        m_buttons[size_t(k)]->setToolTip(m_texts.value(3 + k));
    m_area->update();
    return true;
}

void CGainWindow::Notify() {
    if (m_callback)
        m_callback();
}

// Only the mode changes; the curve points and the linear gain are both kept, so switching back
// restores the earlier profile.
void CGainWindow::SelectMode(int mode) {
    m_model->mode = mode;
    m_model->Changed();
    ModelChanged();
    Notify();
}

void CGainWindow::kuLinearButtonClickedSlot(bool) { SelectMode(0); }
void CGainWindow::kuUserButtonClickedSlot(bool) { SelectMode(1); }

QString CGainWindow::StartPath() const {
    // The pattern stands in place of a file name; until a folder is known it is passed alone.
    return m_lastFolder.isEmpty() ? QStringLiteral("*.ac") : m_lastFolder + QLatin1Char('/') + QStringLiteral("*.ac");
}

void CGainWindow::kuLoadButtonClickedSlot(bool) {
    const QString path = askPath(false, m_texts.value(7), StartPath(), m_texts.value(12));
    if (path.isEmpty())
        return;
    SetPath(path);
    // A failed load leaves the model as it was, so there is nothing to repaint or to tell the
    // host.
    if (m_model->Load(path.toStdString())) {
        ModelChanged();
        Notify();
    } else {
        QMessageBox box(QMessageBox::Critical, m_texts.value(9), m_texts.value(10), QMessageBox::Ok);
        box.setObjectName(QStringLiteral("gainError"));
        box.exec();
    }
}

void CGainWindow::kuSaveButtonClickedSlot(bool) {
    const QString path = askPath(true, m_texts.value(8), StartPath(), m_texts.value(12));
    if (path.isEmpty())
        return;
    // Saving remembers the folder for the next dialog but leaves the title alone. The profile
    // itself does not change, so the host is not called.
    m_lastFolder = QFileInfo(path).absolutePath();
    if (!m_model->Save(path.toStdString())) {
        QMessageBox box(QMessageBox::Critical, m_texts.value(9), m_texts.value(11), QMessageBox::Ok);
        box.setObjectName(QStringLiteral("gainError"));
        box.exec();
    }
}

// The area has already updated the model, so only the host is left to tell.
void CGainWindow::profileChangedSlot() { Notify(); }

} // namespace dlv
