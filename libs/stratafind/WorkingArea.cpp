/*
 * Turns each incoming trace into points on tracked lines. addTrace amplifies the trace with depth,
 * blurs it with the traces before it, blanks what lies outside the window and flags the local
 * extremes; flagged samples then extend lines that reached the previous trace or start new ones.
 * Lost lines are bridged for a while, and outside real time broken pieces are joined. The steps
 * share the member buffers, sized anew for each trace, and depend on xTrace being raised only at
 * the end.
 */
#include "WorkingArea.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

constexpr int kBlurRadius = 2;
// Marks an empty slot; a real score is at most p / 8 + 500, far below this for ordinary trace
// lengths.
constexpr int kNoScore = 1000000;

void deleteAll(std::vector<GPR_Line*>& lines)
{
    for (GPR_Line* l : lines)
        delete l;
    lines.clear();
}

} // namespace

WorkingArea::WorkingArea(int areaID_, bool realTime_, bool debug_)
    : areaID(areaID_), debug(debug_), realTime(realTime_)
{
    if (debug)
        m_log.open("StratafindLogArea" + std::to_string(areaID) + ".txt", std::ios::out | std::ios::trunc);
}

// The three line lists own their lines, so a line may stand in only one of them or it would be
// deleted twice; pointerlineLayers merely refers to lines.
WorkingArea::~WorkingArea()
{
    deleteAll(linesLayers);
    deleteAll(linesMax);
    deleteAll(linesMin);
    for (auto* b : buffersForBlure)
        delete b;
    pointerlineLayers.clear();
}

void WorkingArea::addTrace(const short* trace, int n)
{
    // Mixed lengths would make the blur history read past a buffer.
    if (n < 2 || (!buffersForBlure.empty() && static_cast<int>(buffersForBlure.back()->size()) != n))
        throw std::out_of_range("invalid vector<T> subscript");
    const int t = xTrace;
    m_traceCopy.assign(n, 0);
    m_distances.assign(n, 0);
    m_trMaxMin.assign(n, 0);
    m_retLayers.assign(n, 0);
    m_marks.assign(n, MainMark{});
    short* values = m_traceCopy.data();

    traceToEnhancementTrace(trace, n, values);
    log("traceToEnhancementTrace ok");
    traceToBlureTrace(values, n);
    log("traceToBlureTrace ok");

    // Blanked after the blur: the history keeps the full trace, and samples at the window's edge
    // are averaged with their real neighbours.
    if (workingAreaStartY > 0 && workingAreaStartY < n)
        std::fill(values, values + workingAreaStartY, 0);
    if (workingAreaEndY > 0 && workingAreaEndY < n - 1)
        std::fill(values + workingAreaEndY + 1, values + n, 0);

    getLocalMaximumMinimum(8, values, n, m_trMaxMin.data());
    log("getLocalMaximumMinimum ok");
    // The step from blanked to real values could pass for an extreme, so the edge samples lose
    // their flags too: a window of 100 to 200 keeps flags on 101 to 199.
    if (workingAreaStartY + 1 > 0 && workingAreaStartY + 1 < n)
        std::fill(m_trMaxMin.begin(), m_trMaxMin.begin() + workingAreaStartY + 1, 0);
    if (workingAreaEndY > 1 && workingAreaEndY < n)
        std::fill(m_trMaxMin.begin() + workingAreaEndY, m_trMaxMin.end(), 0);

    const int e = getDistanceBetweenMaxMin(m_trMaxMin.data(), n, m_distances.data());
    log("getDistanceBetweenMaxMin ok");
    // -1 means no trace has been measured yet; afterwards this is the mean over all traces, e.g. t
    // = 3, mean 20 and e = 24 give 84 / 4 = 21.
    if (meanDistance == -1)
        meanDistance = static_cast<float>(e);
    else
        meanDistance = (t * meanDistance + e) / (t + 1);

    // A window of over two layer spacings leaves only dominant extremes; a mean of 15 gives 34
    // samples.
    const int w = static_cast<int>(meanDistance * 2.3);
    getLocalMaximumMinimum(w, values, n, m_retLayers.data());
    getOnly2MainLayersForTrace(values, m_retLayers.data(), n, m_marks.data());
    log("getOnly2MainLayersForTrace ok");

    const int d = static_cast<int>(meanDistance);
    trMaxMinAddToLine(t, values, m_trMaxMin.data(), n, d, m_marks.data());
    log("trMaxMinAddToLine ok");
    continueLostLines(t);
    if (!realTime)
        combineNearlyLine(d);
    xTrace = t + 1;
}

void WorkingArea::traceToEnhancementTrace(const short* trace, int n, short* out) const
{
    for (int i = 0; i < n; ++i) {
        const double x = i;
        // x is a double, so nothing is cut in the divisions. The gain grows with the cube of
        // depth: at sample 100 g is about 0.109, and a value of 1000 becomes 1109.
        const float g = static_cast<float>((x / 10 * x) * (x / 11) * static_cast<double>(0.000012f));
        double v = std::trunc(trace[i] * static_cast<double>(1.0f + g));
        // Deep samples can be amplified past the range of short, where the conversion would be
        // undefined.
        out[i] = static_cast<short>(std::clamp(v, -32767.0, 32766.0));
    }
}

void WorkingArea::traceToBlureTrace(short* values, int n)
{
    buffersForBlure.push_back(new std::vector<short>(values, values + n));
    // Holds at most five traces, the current one included. Sums read these unblurred copies, so
    // overwriting values[k] does not affect later samples. With five traces an inner sample
    // divides by 6 * 5 = 30; the first traces divide by fewer.
    if (buffersForBlure.size() > 2 * kBlurRadius + 1) {
        delete buffersForBlure.front();
        buffersForBlure.erase(buffersForBlure.begin());
    }
    // The window is k-3 .. k+2; the last sample never enters a sum.
    const long nb = static_cast<long>(buffersForBlure.size());
    for (int k = 0; k < n; ++k) {
        const int lo = std::max(0, k - 3);
        const int hi = std::min(k + 3, n - 1);
        if (hi <= lo)
            continue;
        long sum = 0;
        for (const auto* b : buffersForBlure)
            for (int j = lo; j < hi; ++j)
                sum += (*b)[j];
        values[k] = static_cast<short>(sum / ((hi - lo) * nb));
    }
}

void WorkingArea::getLocalMaximumMinimum(int w, const short* values, int n, signed char* flags)
{
    std::vector<int> maxVotes(n, 0), minVotes(n, 0);
    // Starting before the trace puts every sample, edges included, into exactly w windows. Equal
    // values vote for the first one, so a wholly flat trace gives no sample more than one vote.
    // With w = 8 a flag takes at least 5 votes.
    for (int s = -w; s < n; ++s) {
        const int lo = std::max(s, 0);
        const int hi = std::min(s + w - 1, n - 1);
        int maxV = -32766, minV = 32766, maxI = -1, minI = -1;
        for (int j = lo; j <= hi; ++j) {
            if (values[j] > maxV) {
                maxV = values[j];
                maxI = j;
            }
            if (values[j] < minV) {
                minV = values[j];
                minI = j;
            }
        }
        // Also drops the -1 of an empty window.
        if (maxI > 0)
            ++maxVotes[maxI];
        if (minI > 0)
            ++minVotes[minI];
    }
    const int half = w / 2;
    for (int j = 0; j < n; ++j)
        flags[j] = maxVotes[j] > half ? 1 : (minVotes[j] > half ? -1 : 0);
}

int WorkingArea::getDistanceBetweenMaxMin(const signed char* flags, int n, short* distances)
{
    long sum = 0;
    int count = 0, a = 0;
    for (int j = 0; j < n; ++j) {
        distances[j] = 0;
        if (flags[j] != 1)
            continue;
        // a = 0 can stand for no maximum yet because sample 0 is never flagged. Maxima at 10, 30
        // and 60 give distances 20 and 30, mean 25.
        if (a > 0) {
            distances[j] = static_cast<short>(j - a);
            sum += j - a;
            ++count;
        }
        a = j;
    }
    return count ? static_cast<int>(sum / count) : 15;
}

void WorkingArea::getOnly2MainLayersForTrace(const short* values, const signed char* flags, int n, MainMark* marks)
{
    struct Entry {
        int score, pos;
    };
    // Only the two lowest scores of each sign matter; earlier samples win ties.
    Entry best[2][2] = {{{kNoScore, n}, {kNoScore, n}}, {{kNoScore, n}, {kNoScore, n}}};
    for (int p = 0; p < n; ++p) {
        if (flags[p] == 0)
            continue;
        // Low scores win, favouring strong and shallow samples: amplitude 400 gives q = 100, so
        // the score is 110 at sample 80 but 120 at sample 160.
        const float q = static_cast<float>(25000.0 / (std::abs(values[p]) + 100) * 2);
        const int score = static_cast<int>(p / 8 + q);
        Entry* list = best[flags[p] > 0 ? 0 : 1];
        if (score < list[0].score) {
            list[1] = list[0];
            list[0] = {score, p};
        } else if (score < list[1].score) {
            list[1] = {score, p};
        }
    }
    for (int k = 0; k < n; ++k)
        marks[k] = {};
    for (int s = 0; s < 2; ++s) {
        const Entry* list = best[s];
        const int sign = s == 0 ? 1 : -1;
        if (list[0].score == kNoScore)
            continue;
        // Rank 0 is the shallower, 1 the deeper. An empty second slot has position n, past every
        // sample, so a lone extreme gets rank 0.
        marks[list[0].pos] = {list[0].pos >= list[1].pos ? 1 : 0, sign};
        if (list[1].score != kNoScore)
            marks[list[1].pos] = {list[0].pos < list[1].pos ? 1 : 0, sign};
    }
}

void WorkingArea::trMaxMinAddToLine(int t, const short* values, const signed char* flags, int n, int d,
                                    const MainMark* marks)
{
    const int maxJump = static_cast<int>(d / 2.9f);
    // Starts as a copy of the flags; samples that extend a line are zeroed, and what is left
    // starts new lines. The search itself reads flags, so two lines may meet on one sample.
    m_taken.assign(flags, flags + n);
    for (auto* list : {&linesMax, &linesMin}) {
        for (GPR_Line* line : *list) {
            if (line->end != t)
                continue;
            const int y0 = line->lastPoint();
            int found = -1;
            // Nearest flagged sample closer than maxJump; the shallower on a tie.
            for (int dist = 0; dist < maxJump && found < 0; ++dist) {
                if (y0 - dist >= 0 && y0 - dist < n && flags[y0 - dist] == line->maxMin)
                    found = y0 - dist;
                else if (y0 + dist >= 0 && y0 + dist < n && flags[y0 + dist] == line->maxMin)
                    found = y0 + dist;
            }
            if (found < 0)
                continue;
            const int rank = marks[found].sign == line->maxMin ? marks[found].rank : -1;
            line->addPoint(found, values[found], rank);
            m_taken[found] = 0;
        }
    }
    for (int p = 0; p < n; ++p) {
        if (m_taken[p] == 0)
            continue;
        auto* line = new GPR_Line(t, p, m_taken[p], values[p]);
        (m_taken[p] > 0 ? linesMax : linesMin).push_back(line);
        log(t, " y=", p, " pointMaxMin=", int(m_taken[p]), " pointAmplitude=", values[p]);
    }
}

void WorkingArea::continueLostLines(int t)
{
    // Runs after the tracking step, when an extended line already has end t + 1. A long line gets
    // at most 18 repeats: with realEnd 100 it is carried to end 118, then given up.
    for (auto* list : {&linesMax, &linesMin})
        for (GPR_Line* line : *list)
            if (line->end != t + 1 && line->length > 50 && line->end - line->realEnd <= 17)
                line->repeatLastPoint();
}

void WorkingArea::combineNearlyLine(int d)
{
    const int maxDelta = static_cast<int>(d / 1.6);
    // Each merge removes one line from the list, so the loop ends.
    for (auto* list : {&linesMax, &linesMin})
        while (combineOnce(*list, maxDelta)) {
        }
}

// One merge of a long line with the line that best continues it; false when
// the walk passes the whole list without one.
bool WorkingArea::combineOnce(std::vector<GPR_Line*>& list, int maxDelta)
{
    auto ampCost = [](const GPR_Line* l) { return static_cast<float>(25000.0 / (std::fabs(l->amplitude) + 100)); };
    for (GPR_Line* q : list) {
        // Also guarantees the 15 last points averaged below.
        if (q->length <= 21)
            continue;
        GPR_Line* best = nullptr;
        int bestCost = kNoScore;
        for (GPR_Line* r : list) {
            if (r == q)
                continue;
            // 1 when r starts on the trace right after q's last point. Short candidates pay more
            // for a gap: 3 becomes 18 for a line of 10 points.
            int h = r->start - (q->end - 1);
            if (h < 0)
                continue;
            if (r->length < 100)
                h *= 2;
            if (r->length < 20)
                h *= 3;
            const int c = static_cast<int>(std::fabs(ampCost(q) - ampCost(r)) + h);
            if (c >= 35)
                continue;
            long qs = 0, rs = 0;
            for (int i = q->length - 15; i < q->length; ++i)
                qs += q->coordPoints[i];
            const int rn = std::min(15, r->length);
            for (int i = 0; i < rn; ++i)
                rs += r->coordPoints[i];
            long dd = qs / 15 - rs / rn;
            // Squaring is stricter on short lines: with maxDelta 9 and a short r, a depth
            // difference of 4 counts 8 and passes, while 5 counts 12 and fails.
            if (r->length < 80)
                dd = dd * dd / 2;
            else if (q->length < 80)
                dd = static_cast<long>(0.25 * dd * dd);
            if (std::labs(dd) <= maxDelta && std::labs(dd) + c < bestCost) {
                bestCost = static_cast<int>(std::labs(dd) + c);
                best = r;
            }
        }
        if (!best)
            continue;
        // Fills the gap with the last depth, so that each point's index still matches its trace.
        const int gap = best->start - q->end;
        for (int i = 0; i < gap; ++i)
            q->addPoint(q->lastPoint(), std::trunc(q->amplitude), -1);
        const float pAmp = std::trunc(best->amplitude);
        for (int i = 0; i < best->length; ++i)
            q->addPoint(best->coordPoints[i], pAmp, best->nambersLayerAuto[i]);
        const int id = best->nLayerID;
        assignLayerId(-1, best);
        assignLayerId(id, q);
        list.erase(std::find(list.begin(), list.end(), best));
        delete best;
        // The erase has shifted the list both loops walk over, so the caller must start afresh.
        return true;
    }
    return false;
}

void WorkingArea::deleteOldLine(std::vector<GPR_Line*>& list, int limit)
{
    // Frees the line inside the test, which runs once per element. A line carrying a layer id is
    // kept however old it is.
    std::erase_if(list, [limit](GPR_Line* l) {
        if (l->end >= limit || l->nLayerID != -1)
            return false;
        delete l;
        return true;
    });
}

// Drops one point per call, so a line of 1001 points returns to 1000 while a longer one shrinks
// only gradually.
void WorkingArea::shortenLongLine()
{
    for (auto* list : {&linesMax, &linesMin})
        for (GPR_Line* line : *list)
            if (line->length > 1000)
                line->removeFirstPoint();
}
