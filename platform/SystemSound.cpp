/*
 * Plays named system sounds and the program's own PCM samples through the installed sink or,
 * without one, through a desktop sink built on Qt audio. A name is looked up in the alias table,
 * then FindThemeSound searches for a wave file, and a generated tone sounds when there is none to
 * play. The desktop sink queues calls from other threads to the application's thread, so its maps
 * need no lock. Playing is asynchronous, and each QAudioSink is deleted once its sound ends.
 */
#include "SystemSound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace dlv {

namespace {

struct Alias {
    const char *alias, *theme;
    int hertz; // the stand-in tone
};

const Alias kAliases[] = {
    {"SystemAsterisk", "dialog-information", 880},  {"SystemExclamation", "dialog-warning", 660},
    {"SystemsExclamation", "dialog-warning", 660},  {"SystemHand", "dialog-error", 330},
    {"SystemQuestion", "dialog-question", 740},     {"WindowsLogon", "service-login", 990},
    {"WindowsLogoff", "service-logout", 495},       {"RingIn", "phone-incoming-call", 1175},
    {"DeviceConnect", "device-added", 1320},        {"DeviceDisconnect", "device-removed", 440},
};

const Alias *Find(const std::string &alias) {
    for (const Alias &a : kAliases)
        if (alias == a.alias)
            return &a;
    return nullptr;
}

// 16-bit mono samples of a short tone, faded at both ends so it does not click.
QByteArray Tone(int hertz) {
    // 22050 * 12 / 100 gives 2646 samples, or 0.12 seconds, and each fade takes 110 samples, about
    // 5 ms.
    constexpr int kRate = 22050, kSamples = kRate * 12 / 100, kFade = kRate / 200;
    QByteArray pcm(kSamples * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<int16_t *>(pcm.data());
    for (int i = 0; i < kSamples; ++i) {
        // Climbs from 0 to 1 at the start and falls back to 0 at the last sample: i = 55 and i =
        // 2590 both give 0.5.
        const double fade = std::min({1.0, double(i) / kFade, double(kSamples - 1 - i) / kFade});
        out[i] = int16_t(9000.0 * fade * std::sin(2.0 * M_PI * hertz * i / kRate));
    }
    return pcm;
}

void PlayTone(int hertz) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return; // no sound card: nothing to hear
    QAudioFormat f;
    // Rate, channels and sample format must match what Tone makes, since raw samples carry no
    // header; another rate would shift the pitch.
    f.setSampleRate(22050);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    // Playback goes on after this function returns, so both objects live on the heap. The buffer
    // is a child of the sink and is deleted with it.
    auto *sink = new QAudioSink(device, f, QCoreApplication::instance());
    auto *buffer = new QBuffer(sink);
    buffer->setData(Tone(hertz));
    buffer->open(QIODevice::ReadOnly);
    // The sink turns idle when the buffer runs out. It is emitting this signal at that moment, so
    // it is deleted later from the event loop, not here.
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State s) {
        if (s == QAudio::IdleState || s == QAudio::StoppedState)
            sink->deleteLater();
    });
    sink->start(buffer);
}

class DesktopSink;
// Declared ahead because the methods of the class queue their calls through it.
DesktopSink &Desktop();

class DesktopSink : public ISoundSink {
public:
    void PlayPcm(const PcmSound &sound) override {
        QCoreApplication *app = QCoreApplication::instance();
        // The application object is needed both to find the main thread and to own the sink. Other
        // sample sizes are dropped, as just 8 and 16 bits have a format below.
        if (!app || !sound.samples || sound.samples->empty() || (sound.bits != 8 && sound.bits != 16))
            return;
        if (QThread::currentThread() != app->thread()) {
            // Run through Desktop(): the guard of its static orders the sink's construction, maybe on
            // this worker, before the main thread's use of it.
            QMetaObject::invokeMethod(app, [sound] { Desktop().PlayPcm(sound); }, Qt::QueuedConnection);
            return;
        }
        if (m_playing.count(sound.id))
            return; // still sounding
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return;
        QAudioFormat f;
        f.setSampleRate(sound.rate);
        f.setChannelCount(sound.channels);
        f.setSampleFormat(sound.bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
        auto *sink = new QAudioSink(device, f, app);
        auto *buffer = new QBuffer(sink);
        buffer->setData(reinterpret_cast<const char *>(sound.samples->data()), qsizetype(sound.samples->size()));
        buffer->open(QIODevice::ReadOnly);
        // Entered before start, so that a state change reported from within start finds the entry
        // to remove.
        m_playing[sound.id] = sink;
        const unsigned id = sound.id;
        QObject::connect(sink, &QAudioSink::stateChanged, sink, [this, sink, id](QAudio::State s) {
            if (s != QAudio::IdleState && s != QAudio::StoppedState)
                return;
            // The pointer is compared too: this sink may report a second state after a new one
            // took the same id, and the new entry must stay.
            if (auto it = m_playing.find(id); it != m_playing.end() && it->second == sink)
                m_playing.erase(it);
            sink->deleteLater();
        });
        sink->start(buffer);
        // After a failed start the id must not stay marked as sounding, or later requests for it
        // would be ignored. If the handler has already run, erasing finds nothing and the second
        // deleteLater has no further effect.
        if (sink->error() != QAudio::NoError) {
            m_playing.erase(id);
            sink->deleteLater();
        }
    }

    void Play(const std::string &alias) override {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        if (QThread::currentThread() != app->thread()) {
            // The name is captured by value, because the caller's string may be gone when the
            // queued call runs.
            QMetaObject::invokeMethod(app, [alias] { Desktop().Play(alias); }, Qt::QueuedConnection);
            return;
        }
        auto it = m_effects.find(alias);
        // The search runs once per alias. A null result is kept as well, so a missing theme file
        // does not cost a disk search at each play.
        if (it == m_effects.end()) {
            QSoundEffect *effect = nullptr;
            const std::string file = FindThemeSound(alias);
            if (!file.empty()) {
                effect = new QSoundEffect(app);
                effect->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
            }
            it = m_effects.emplace(alias, effect).first;
        }
        // Only the Error status sends an existing effect to the tone; one that is still loading is
        // told to play.
        if (it->second && it->second->status() != QSoundEffect::Error) {
            it->second->play();
            return;
        }
        const Alias *a = Find(alias);
        // A name outside the table still makes a sound, at 800 Hz.
        PlayTone(a ? a->hertz : 800);
    }

private:
    std::map<std::string, QSoundEffect *> m_effects; // null: the theme has none, the tone plays
    std::map<unsigned, QAudioSink *> m_playing;        // the program's sounds now sounding, by id
};

DesktopSink &Desktop() {
    static DesktopSink sink;
    return sink;
}

std::atomic<ISoundSink *> g_sink{nullptr};

} // namespace

const char *SoundThemeName(const std::string &alias) {
    const Alias *a = Find(alias);
    return a ? a->theme : "bell";
}

std::string FindThemeSound(const std::string &alias) {
    // The sound theme's folders: the user's data folder first, then the system's.
    std::string home;
    if (const char *h = std::getenv("XDG_DATA_HOME"); h && *h)
        home = h;
    else if (const char *u = std::getenv("HOME"); u && *u)
        home = std::string(u) + "/.local/share";
    std::string dirs = "/usr/local/share:/usr/share";
    if (const char *d = std::getenv("XDG_DATA_DIRS"); d && *d)
        dirs = d;
    // With HOME=/home/u and neither XDG variable set, the list is
    // /home/u/.local/share:/usr/local/share:/usr/share.
    std::string all = home.empty() ? dirs : home + ":" + dirs;
    const std::string name = SoundThemeName(alias);
    size_t from = 0;
    // After the last piece, from passes the end and stops the loop: "a:b" has pieces at 0 and 2,
    // then from is 4 against a size of 3.
    while (from <= all.size()) {
        size_t to = all.find(':', from);
        if (to == std::string::npos)
            to = all.size();
        const std::string dir = all.substr(from, to - from);
        from = to + 1;
        if (dir.empty())
            continue;
        // Qt's sound effect plays wave files only; the theme's Ogg files are passed over.
        for (const char *theme : {"freedesktop", "default"}) {
            const std::string path = dir + "/sounds/" + theme + "/stereo/" + name + ".wav";
            if (QFileInfo(QString::fromStdString(path)).isFile())
                return path;
        }
    }
    return {};
}

// Returns the sink that was installed before, so the caller can put it back; null brings back the
// desktop sink.
ISoundSink *SetSoundSink(ISoundSink *sink) { return g_sink.exchange(sink); }

void PlaySystemSound(const std::string &alias) {
    // Loaded once, so that the null test and the call use the same sink even if another thread
    // swaps it in between.
    ISoundSink *s = g_sink.load();
    (s ? *s : static_cast<ISoundSink &>(Desktop())).Play(alias);
}

void PlayPcmSound(const PcmSound &sound) {
    ISoundSink *s = g_sink.load();
    (s ? *s : static_cast<ISoundSink &>(Desktop())).PlayPcm(sound);
}

} // namespace dlv
