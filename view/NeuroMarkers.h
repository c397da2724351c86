#pragma once
// CNeuroMarkers: the "Neuro-markers" window. The operator traces up to two
// lines through the profile by clicking on the view; the traces between two
// points are filled along a straight line or by following the signal's
// maximum, and "Сохранить" writes one line per trace to "<profile>_pts.txt".
#include <QDialog>

#include <string>
#include <vector>

class QPainter;
class QRadioButton;
class QTimer;

namespace dlv {

class CDelvora32View;
class CF4Profile;

struct NeuroPoint {
    int32_t track = 0;
    int32_t kind = 0; // 0 empty, 1 straight line, 2 filled, 3 maximum, 4 end
    int32_t sample = 0;
};

class CNeuroMarkers : public QDialog {
    Q_OBJECT
public:
    explicit CNeuroMarkers(CDelvora32View* view);
    ~CNeuroMarkers() override;
    bool Create();
    // Sets up the array for profile (null: the window stays empty).
    void SetProfile(CF4Profile* profile, const std::string& path);
    bool AddPoint(int trace, int sample);
    int FindMaximum(int trace, int s);
    void RemoveLast();
    void Clear();
    bool Save();
    // Draws every point over the view while the points are shown.
    void Draw(QPainter& p);
    std::string PointsPath() const;
    NeuroPoint& Entry(int trace, int track) { return m_pPoints[size_t(trace) * 2 + size_t(track)]; }

    CDelvora32View* m_pView;
    int m_nTemplate = 377;
    CF4Profile* m_pProfile = nullptr;
    int m_nSamples = 0, m_nTraces = 0;
    std::vector<NeuroPoint> m_pPoints;
    int m_nMode = 1;
    int m_nTrack = 0;
    std::string m_strPath;
    bool m_bShown = false;

protected:
    void reject() override { hide(); }  // Esc only hides the window
    void accept() override;

private:
    void Fill(int from, int to, const NeuroPoint& start, int startTrace);
    void RepaintLater();
    float Sample(int trace, int s);
    QTimer* m_pTimer = nullptr;
    QRadioButton *m_pLine = nullptr, *m_pMax = nullptr, *m_pEnd = nullptr, *m_pTrack1 = nullptr,
                 *m_pTrack2 = nullptr;
};

} // namespace dlv
