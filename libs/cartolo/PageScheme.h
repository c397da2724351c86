#pragma once
// The scheme the map page is served under. The web engine lets a page read
// file:// tiles only when its own scheme is marked for local access, which
// neither "qrc" nor a page given as text is; "cartolo:/Leaflet/" serves the
// generated page and, beside it, the resources of "qrc:/Leaflet/".
#include <QString>

class QWebEngineProfile;

namespace cartolo {

inline constexpr char kPageScheme[] = "cartolo";
// Installs the handler on the profile once; stores the text for the next load.
void ServePage(QWebEngineProfile* profile, const QString& text);

} // namespace cartolo
