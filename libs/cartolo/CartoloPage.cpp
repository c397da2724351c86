// The page the map window writes in full from its model, and the script
// statements of single tracks and labels.
#include "CartoloWindow.h"

#include "LogProgram.h"

namespace cartolo {

// Turns text into the body of a single-quoted JavaScript literal; the caller supplies the quotes.
// A backslash goes before each backslash and single quote, so it's comes out as it\'s. Double
// quotes stay as they are, so the result must not be put between double quotes.
QString ScriptString(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        // The backslash must be doubled as well as the quote, or a text ending in a backslash
        // would swallow the closing quote of the literal.
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out += QLatin1Char('\\');
        // A raw line break inside a quoted literal is a syntax error, and the whole script block
        // would then fail to run.
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
            continue;
        }
        // Dropped because the line feed after it already gives the break: a CR LF pair comes out
        // as one \n.
        if (c == QLatin1Char('\r'))
            continue;
        out += c;
    }
    return out;
}

// Fixed notation with 15 decimals and a point whatever the system locale, so 0.00001 is written
// out in digits and not as 1e-05.
static QString Fixed15CartoloPage(double v) { return QString::number(v, 'f', 15); }

// Builds the statements for track i: a feature group in its own variable gpsPath<i>, holding three
// polylines for the parts before, inside and after the selection. pageText uses it for a full
// page, makeGpsPath and sendTrack for a live change, so both ways give the same objects.
QString Cartolo::gpsPath_ToString(int i) {
    writeToLog(QStringLiteral("gpsPath_ToString"));
    // The flag lists must already have an entry for the track; the selected and after texts are
    // read with value(), which gives an empty string past the end. An empty result means there is
    // nothing to send.
    if (i < 0 || i >= pathBefore.size() || i >= pathVisible.size() || i >= pathActive.size())
        return QString();
    const bool active = pathActive[i];
    const QString line = active ? colorActiveTrack : colorPassiveTrack;
    QString fragment = active ? colorActiveTrackSelectFragment : colorPassiveTrackSelectFragment;
    // Without a selection the middle line takes the colour of the rest of the track.
    if (!blSelection)
        fragment = line;
    // The markers stand for the coordinates before (%1), selected (%2) and after (%3) and for the
    // track number (%4). With track 2 the group is called gpsPath2, a name later scripts use to
    // remove or replace it.
    QString s = QStringLiteral("var gpsPath%4 = L.featureGroup();L.polyline([%1], {color: '") + line +
                QStringLiteral("'}).addTo(gpsPath%4);L.polyline([%2], {color: '") + fragment +
                QStringLiteral("'}).addTo(gpsPath%4);L.polyline([%3], {color: '") + line +
                QStringLiteral("'}).addTo(gpsPath%4);");
    // A hidden track still gets its variable and lines; it is just not joined to the shown group.
    // setPathVisible can then show it with one short statement, without sending the points again.
    if (pathVisible[i])
        s += QStringLiteral("gpsPath%4.addTo(gpsPathes);");
    // One pass so that coordinate text never takes part in the filling.
    const QString values[4] = {pathBefore[i], pathSelected.value(i), pathAfter.value(i), QString::number(i)};
    QString out;
    // Copies the text character by character and swaps each marker for its value. A percent sign
    // with no digit 1 to 4 after it is copied as it is.
    for (int k = 0; k < s.size(); ++k) {
        if (s[k] == QLatin1Char('%') && k + 1 < s.size() && s[k + 1] >= QLatin1Char('1') &&
            s[k + 1] <= QLatin1Char('4')) {
            // For %4 the index is '4' - '1' = 3, the track number. The order of values must
            // therefore follow the numbering of the markers.
            out += values[s[k + 1].unicode() - '1'];
            ++k;
        } else {
            out += s[k];
        }
    }
    return out;
}

// Builds one chained statement that creates the marker, names it, adds tooltip and click handlers
// and puts it into the group of its type. The name is assigned without var and so becomes global,
// which lets removeLabels address the marker in a later script.
QString Cartolo::labelXY_ToString(const LabelXY& l) {
    writeToLog(QStringLiteral("labelXY_ToString"));
    // Leaflet takes latitude first, while the click handlers below report longitude first, in the
    // parameter order of the C++ side.
    const QString pos = QStringLiteral("[%1, %2]").arg(Fixed15CartoloPage(l.lat), Fixed15CartoloPage(l.lon));
    QString head, group;
    switch (l.type) {
    // The type picks both shape and group. Only type 0 shows the label's own colour; types 1 and 2
    // get theirs from the div-icon-blue and div-icon-red styles in the page head.
    case 0:
        head = QStringLiteral("L.circleMarker(") + pos + QStringLiteral(", {color: '") + l.color +
               QStringLiteral("',radius: 5})");
        group = QStringLiteral("mapLabels");
        break;
    case 1:
        head = QStringLiteral("L.marker(") + pos + QStringLiteral(", {icon: L.divIcon({className: 'div-icon-blue'})})");
        group = QStringLiteral("metal");
        break;
    case 2:
        head = QStringLiteral("L.marker(") + pos + QStringLiteral(", {icon: L.divIcon({className: 'div-icon-red'})})");
        group = QStringLiteral("gpr");
        break;
    // Another type has no group on the page, so it yields no statement.
    default:
        return QString();
    }
    QString s;
    // Without a name the marker still appears, but no later script can refer to it.
    if (!l.varName.isEmpty())
        s = l.varName + QLatin1Char('=');
    s += head;
    if (!l.text.isEmpty())
        s += QStringLiteral(".bindTooltip('") + ScriptString(l.text) + QStringLiteral("')");
    // The type is written into the handlers as a number, so that labelClick later searches only
    // labels of this type for the nearest one.
    const QString t = QString::number(l.type);
    s += QStringLiteral(".on('click', function(e){Cartolo.userClekedByLabel(e.latlng.lng,e.latlng.lat,") + t +
         QStringLiteral(");})") +
         QStringLiteral(".on('dblclick', function(e){Cartolo.userDblClekedByLabel(e.latlng.lng,e.latlng.lat,") + t +
         QStringLiteral(");})") + QStringLiteral(".addTo(") + group + QStringLiteral(");");
    return s;
}

// The fixed start of the page. It ends inside an open script element, which pageText goes on
// filling and closes. The integrity values belong to the exact bytes of leaflet.js and
// leaflet.css: exchange either file without its value and the browser refuses to use it. The
// bridge script turns arguments into strings, except the third of the label calls and the fifth of
// boundsMap, because CartoloBridge takes int there and QString elsewhere.
static const char* const kHead[] = {
    "<html>", "<head>", "<title>Leaflet Map</title>", "<meta charset='utf-8'/>",
    "<meta name='viewport' content='width=device-width, initial-scale=1.0'>",
    "<link rel='shortcut icon' type='image/x-icon' href='docs/images/favicon.ico' />",
    "<link rel='stylesheet' href='./leaflet.css' "
    "integrity='sha512-Rksm5RenBEKSKFjgI3a41vrjkw4EVPlJ3+OiI65vTjIdo9brlAacEuKOiQ5OFh7cOI1bkDwLqdLw3Zg0cRJAAQ==' "
    "crossorigin=''/>",
    "<script src='./leaflet.js' "
    "integrity='sha512-/Nsx9X4HebavoBvEBuyp3I7od5tA0UzAxs+j83KgC8PU0kgB4XiK4Lfe4y4cgBtaRJQEIFCW+oC506aPT2L1zw==' "
    "crossorigin=''></script>",
    // The bridge: the web channel publishes the window as "Cartolo"; calls
    // made before the channel is up wait in a queue.
    "<script src='qrc:///qtwebchannel/qwebchannel.js'></script>",
    "<script>",
    "var cartoloQueue = [];",
    "var cartoloObject = null;",
    "function cartoloCall(name, args) {",
    "  var a = Array.prototype.map.call(args, function(v, i) { return (name.indexOf('Label') > 0 && i == 2) || (name == 'boundsMap' && i == 4) ? v : String(v); });",
    "  if (cartoloObject) { cartoloObject[name].apply(cartoloObject, a); } else { cartoloQueue.push([name, a]); }",
    "}",
    "var Cartolo = {",
    "  userClekedByMap: function() { cartoloCall('userClekedByMap', arguments); },",
    "  userDblClekedByMap: function() { cartoloCall('userDblClekedByMap', arguments); },",
    "  userClekedByLabel: function() { cartoloCall('userClekedByLabel', arguments); },",
    "  userDblClekedByLabel: function() { cartoloCall('userDblClekedByLabel', arguments); },",
    "  userMouseMoveOnMap: function() { cartoloCall('userMouseMoveOnMap', arguments); },",
    "  boundsMap: function() { cartoloCall('boundsMap', arguments); },",
    "  baselayerChanged: function() { cartoloCall('baselayerChanged', arguments); }",
    "};",
    "if (typeof qt !== 'undefined') {",
    "  new QWebChannel(qt.webChannelTransport, function(ch) {",
    "    cartoloObject = ch.objects.Cartolo;",
    "    cartoloQueue.forEach(function(c) { cartoloObject[c[0]].apply(cartoloObject, c[1]); });",
    "    cartoloQueue = [];",
    "  });",
    "}",
    "</script>",
    "<style>", "html, body {height: 100%;margin: 0;}", "#map {width: 100%;/*600*/\theight: 100%;/*400*/\t}",
    ".btnHome{", "   position:absolute;", "   top:110px; left:10px;", "   border: 2px solid rgba(133,133,133,0.5);",
    "   width: 30px;height: 30px;", "   background-color: white;", "   -webkit-transition: width .1s, height .1s;",
    "   -moz-transition: width .1s, height .1s;", "   -ms-transition: width .1s, height .1s;",
    "   -o-transition: width .1s, height .1s;", "   transition: width .1s, height .1s;", "   z-index: 810;",
    "   border-radius: 4px;", "   cursor: pointer;", "   background-image: url('images/home.png');",
    "   background-repeat: no-repeat;", "   background-position: center center;", "}",
    ".div-icon-blue{margin: -7px 0px 0px -7px !important;background: #0060CA;border-radius: 14px;border: 1px solid "
    "#00336A;width:  12px !important;height: 12px !important;}",
    ".div-icon-red{margin: -7px 0px 0px -7px !important;background: #c11313;border-radius: 14px;border: 1px solid "
    "#910000;width:  12px !important;height: 12px !important;}",
    "</style>", "</head>", "<body>", "<div id='map'></div>",
    "<div id='tile-notice' style='display:none;position:absolute;top:8px;left:60px;right:60px;z-index:1000;"
    "background:#fff8dc;border:1px solid #a08000;padding:4px 8px;font:13px sans-serif;text-align:center'></div>",
    "<div title='Home' id='btn-home' class='btnHome'><a class='btnHome-icon'></a></div>", "<script>",
    "var iconRedSmall = L.icon({", "iconUrl: './images/marker-iconRed.png',", "iconSize: [12, 20],",
    "iconAnchor: [6, 20],", "popupAnchor: [1, -17],", "shadowUrl: './images/marker-shadow.png',",
    "shadowSize: [22, 20],", "shadowAnchor: [7, 20]", "});", "var iconBlueSmall = L.icon({",
    "iconUrl: './images/marker-icon.png',", "iconSize: [12, 20],", "iconAnchor: [6, 20],", "popupAnchor: [1, -17],",
    "shadowUrl: './images/marker-shadow.png',", "shadowSize: [22, 20],", "shadowAnchor: [7, 20]", "});",
    "var mbAttr = 'Map data &copy; <a href=\"https://www.openstreetmap.org/\">OpenStreetMap</a> contributors, "
    "<a href=\"https://creativecommons.org/licenses/by-sa/2.0/\">CC-BY-SA</a>, Imagery \u00A9 "
    "<a href=\"https://www.mapbox.com/\">Mapbox</a>';",
    "var osmAttr = '&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> contributors</a>';",
    "var sputnikAttr = '&copy; <a href=\"http://maps.sputnik.ru/\">\u0421\u043f\u0443\u0442\u043d\u0438\u043a</a> | "
    "&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a>';",
    "var osmDeAttr = 'Daten von <a href=\"https://www.openstreetmap.org/\">OpenStreetMap</a> - Ver\u00f6ffentlicht "
    "unter <a href=\"https://opendatacommons.org/licenses/odbl/\">ODbL</a>';",
};


// Writes the whole page from the model, one list entry per line or fragment. The order is that of
// the script's needs: address variables before layers, layers before the map, groups before the
// tracks and labels that join them. It also changes state: for each label group listed in the
// layer control it sets the overlay flag that setLabelXY and checkIfDeleteOverlay go by.
QString Cartolo::pageText() {
    QStringList p;
    for (const char* l : kHead)
        p << QString::fromUtf8(l);
    // Shared by the layers below. Beyond maxNativeZoom Leaflet enlarges tiles of that level
    // instead of asking for finer ones.
    const QString zooms = QStringLiteral("minZoom: %1, maxZoom: %2, maxNativeZoom: %3")
                              .arg(minZoom)
                              .arg(maxZoom)
                              .arg(maxNativeZoom);
    // url and attr are names of script variables and stay unquoted; id is a quoted text that fills
    // {id} in the address. layer("osm", "osmUrl", "osm", "osmAttr") gives var osm =
    // L.tileLayer(osmUrl, {id: 'osm', ..., attribution: osmAttr});
    auto layer = [&](const char* var, const char* url, const char* id, const char* attr) {
        return QStringLiteral("var %1 = L.tileLayer(%2, {id: '%3', ").arg(QLatin1String(var), QLatin1String(url),
                                                                         QLatin1String(id)) +
               zooms + QStringLiteral(", attribution: %1});").arg(QLatin1String(attr));
    };
    // Either flag switches the page to tiles on disk. One address then serves the three layers
    // through {id}, so the ids must equal the styleFolder names under which
    // on_btnMakeOffline_clicked stores the tiles.
    if (blWorkingOffline || blForceOffline) {
        QString folder = folderToLocalTiles;
        while (folder.startsWith(QLatin1Char('/')))
            folder.remove(0, 1);
        p << QStringLiteral("var mbUrl = 'file:///%1/{id}/{z}/{x}/{y}.png';").arg(ScriptString(folder));
        p << layer("osmDe", "mbUrl", "osmDe", "osmDeAttr") << layer("osm", "mbUrl", "osm", "osmAttr")
          << layer("sputnik", "mbUrl", "sputnik", "sputnikAttr");
    } else {
        // mbUrl has to exist in both branches, since the satellite and streets layers further down
        // are built on it. Both values are filled in by one arg() call, so a percent sequence
        // inside the address is not taken for a marker.
        p << QStringLiteral("var mbUrl = '%1?access_token=%2';")
                 .arg(ScriptString(ServiceUrl("MapboxUrl")), ScriptString(ServiceUrl("MapboxToken")));
        p << QStringLiteral("var osmUrl = '%1';").arg(ScriptString(ServiceUrl("OsmUrl")));
        p << QStringLiteral("var sputnikUrl = '%1';").arg(ScriptString(ServiceUrl("SputnikUrl")));
        p << QStringLiteral("var osmDeUrl = '%1';").arg(ScriptString(ServiceUrl("OsmDeUrl")));
        p << layer("osmDe", "osmDeUrl", "osm", "osmDeAttr") << layer("osm", "osmUrl", "osm", "osmAttr")
          << layer("sputnik", "sputnikUrl", "sputnik", "sputnikAttr");
    }
    // Grey squares alone do not tell the user why the map is empty.
    p << QStringLiteral("function showTileNotice(text) {")
      << QStringLiteral("  var n = document.getElementById('tile-notice'); n.textContent = text; n.style.display = 'block';")
      << QStringLiteral("}");
    // Offline the notice appears at once; online it appears when the first tile fails. The
    // handlers are attached while the page loads, so the three layers have to be defined before
    // this point.
    if (blWorkingOffline || blForceOffline)
        p << QStringLiteral("showTileNotice('%1');")
                 .arg(QString::fromUtf8("Нет связи с сервером карт: тайлы не загружены. "
                                        "Показаны сохранённые тайлы, где они есть."));
    else
        p << QStringLiteral("[osm, osmDe, sputnik].forEach(function(l) { l.on('tileerror', function() {")
          << QStringLiteral("  showTileNotice('%1'); }); });")
                 .arg(QString::fromUtf8("Не удалось загрузить тайлы карты с сервера."));
    p << layer("satellite", "mbUrl", "mapbox.streets-satellite", "mbAttr")
      << layer("streets", "mbUrl", "mapbox.emerald", "mbAttr");
    // styleFolder goes in unquoted, as the name of the layer variable shown first, so it must be
    // osm, osmDe or sputnik. The titles in baseLayers come back through baselayerChanged and are
    // compared there as text: change one and updateUrl_ZXYAndCurrentStyleFolderByCurrentLayerName
    // no longer knows the layer. fitWorld replaces the centre and zoom given here until a later
    // statement sets another view.
    p << QStringLiteral("var map = L.map('map', {") << QStringLiteral("center: [55.564766, 38.210054],")
      << QStringLiteral("zoom: 10,") << QStringLiteral("layers: [%1]").arg(styleFolder)
      << QStringLiteral("}).fitWorld();") << QStringLiteral("var baseLayers = {") << QStringLiteral("'OSM': osm,")
      << QStringLiteral("'OSM De': osmDe,") << QStringLiteral("'OSM Ru': sputnik") << QStringLiteral("};")
      << QStringLiteral("L.control.scale().addTo(map);");
    // The order north, west, south, east, zoom is that of the parameters of Cartolo::boundsMap.
    const QString bounds = QStringLiteral(
        "Cartolo.boundsMap(map.getBounds().getNorth(), map.getBounds().getWest(), "
        "map.getBounds().getSouth(),map.getBounds().getEast(),map.getZoom());");
    // These calls go to the script object Cartolo from the page head, so an event that fires
    // before the web channel is up waits in its queue. The report after each move keeps the edges
    // current that the tile download works from.
    p << QStringLiteral("map.on('click', function(e) {")
      << QStringLiteral("  Cartolo.userClekedByMap(e.latlng.lng,e.latlng.lat);") << QStringLiteral("} );")
      << QStringLiteral("map.on('dblclick', function(e) {")
      << QStringLiteral("  Cartolo.userDblClekedByMap(e.latlng.lng,e.latlng.lat);") << QStringLiteral("} );")
      << QStringLiteral("map.on('moveend', function(e) {") << QStringLiteral("  ") + bounds << QStringLiteral("});")
      << QStringLiteral("map.on('baselayerchange', function(e) {")
      << QStringLiteral("  Cartolo.baselayerChanged(e.name);") << QStringLiteral("});")
      << QStringLiteral("document.getElementById('btn-home').onclick = function() {") << QStringLiteral("goHome();")
      << QStringLiteral("};");
    // Leaflet points have no plus and minus operators; these helpers give the two opposite corners
    // around a centre.
    p << QStringLiteral("function diffLatLng(latLng1, latLng2) {")
      << QStringLiteral("  return L.latLng(latLng1.lat-latLng2.lat, latLng1.lng-latLng2.lng);") << QStringLiteral("};")
      << QStringLiteral("function summLatLng(latLng1, latLng2) {")
      << QStringLiteral("  return L.latLng(latLng1.lat+latLng2.lat, latLng1.lng+latLng2.lng);") << QStringLiteral("};")
      << QString();
    // latlng holds half the height and width of the rectangle in degrees: around latitude 55.5 it
    // spans about 55.4986 to 55.5014. on_btnMakeOffline_clicked uses the same two numbers for its
    // small area, so change them together. blShowBoundRect makes repeated calls with the same
    // value do nothing.
    p << QStringLiteral("var latlng = L.latLng(0.001377224208852, 0.003433227539062);")
      << QStringLiteral("var bounds = [diffLatLng(map.getCenter(),latlng), summLatLng(map.getCenter(),latlng)];")
      << QStringLiteral("var rectDownloadBounds=L.rectangle(bounds, {color: '#0000FF', weight: 1});")
      << QStringLiteral("map.on('move', function(e) {")
      << QStringLiteral(
             "rectDownloadBounds.setBounds([diffLatLng(map.getCenter(),latlng), summLatLng(map.getCenter(),latlng)]);")
      << QStringLiteral("});") << QString() << QStringLiteral("var blShowBoundRect=false;")
      << QStringLiteral("function showRectDownloadBounds(blShow){") << QStringLiteral("  if(blShow!=blShowBoundRect){")
      << QStringLiteral("    if(blShow){") << QStringLiteral("      rectDownloadBounds.addTo(map);")
      << QStringLiteral("    }else{") << QStringLiteral("      rectDownloadBounds.remove(map);") << QStringLiteral("    }")
      << QStringLiteral("    blShowBoundRect=blShow;") << QStringLiteral("  }") << QStringLiteral("}");
    // Fits the first group that has something on it, in the order tracks, usual labels, metal,
    // gpr. An empty group has invalid bounds and is passed over; if none is valid the view stays.
    // The groups are defined further down, so the function may run only once the script has
    // reached its end.
    p << QStringLiteral("function goHome() {") << QStringLiteral("  if(gpsPathes.getBounds().isValid()){")
      << QStringLiteral("    map.fitBounds(gpsPathes.getBounds());")
      << QStringLiteral("  }else if(mapLabels.getBounds().isValid()){")
      << QStringLiteral("    map.fitBounds(mapLabels.getBounds());")
      << QStringLiteral("  }else if(metal.getBounds().isValid()){") << QStringLiteral("    map.fitBounds(metal.getBounds());")
      << QStringLiteral("  }else if(gpr.getBounds().isValid()){") << QStringLiteral("    map.fitBounds(gpr.getBounds());")
      << QStringLiteral("  }") << QStringLiteral("}");
    // The circle is created even without a stored position, because showPointXY moves this same
    // object later. blShowCircleCursor must start with the real state, or the first
    // showCircleCursor call would be ignored or repeated.
    const bool cursor = !circleCursorLatLng.isEmpty();
    p << QStringLiteral("var circleCursor = L.circleMarker(%1, {")
             .arg(cursor ? circleCursorLatLng : QStringLiteral("[0.0,0.0]"))
      << QStringLiteral("    color: '#FBA11B',") << QStringLiteral("    fillColor: 'yellow',")
      << QStringLiteral("    fillOpacity: 1.0,") << QStringLiteral("    radius: 5,") << QStringLiteral("    pane:'markerPane'")
      << QStringLiteral("})%1;").arg(cursor ? QStringLiteral(".addTo(map)") : QStringLiteral(" ")) << QString()
      << QStringLiteral("var blShowCircleCursor=%1;").arg(cursor ? QStringLiteral("true") : QStringLiteral("false"))
      << QStringLiteral("function showCircleCursor(blShow){") << QStringLiteral("  if(blShow!=blShowCircleCursor){")
      << QStringLiteral("    if(blShow){") << QStringLiteral("      circleCursor.addTo(map);") << QStringLiteral("    }else{")
      << QStringLiteral("      circleCursor.remove(map);") << QStringLiteral("    }")
      << QStringLiteral("    blShowCircleCursor=blShow;") << QStringLiteral("  }") << QStringLiteral("}");
    // Must come before the tracks, whose statements add themselves to this group.
    p << QStringLiteral("var gpsPathes = L.featureGroup();");
    int statements = 0;
    // An index that yields no text adds no line and does not count towards the fit below.
    for (int i = 0; i < pathBefore.size(); ++i) {
        const QString s = gpsPath_ToString(i);
        if (!s.isEmpty()) {
            p << s;
            ++statements;
        }
    }
    p << QStringLiteral("gpsPathes.addTo(map);");
    // Leaflet raises an error when asked to fit invalid bounds, which would stop the rest of the
    // script; without a track the fit is left out.
    if (statements > 0)
        p << QStringLiteral("map.fitBounds(gpsPathes.getBounds());");
    QString overlays;
    // Collects the body of the overlays object, with a comma before each entry but the first, for
    // instance 'Labels': mapLabels,'Metal': metal in whatever order the calls come. Titles are
    // escaped, variable names are not.
    auto addOverlay = [&](const QString& title, const char* var) {
        if (!overlays.isEmpty())
            overlays += QLatin1Char(',');
        overlays += QStringLiteral("'%1': %2").arg(ScriptString(title), QLatin1String(var));
    };
    // The group is created even with no labels, since statements sent later by setLabelXY add to
    // it by name.
    p << QStringLiteral("var metal = L.featureGroup();");
    for (const LabelXY& l : labelsMetal)
        p << labelXY_ToString(l);
    // Only a group with labels is offered in the layer control. The flag records that, so
    // setLabelXY does not add the same overlay a second time.
    if (!labelsMetal.empty()) {
        addOverlay(nameMetal, "metal");
        blMetalOverlay = true;
    }
    p << QStringLiteral("var gpr = L.featureGroup();");
    for (const LabelXY& l : labelsGpr)
        p << labelXY_ToString(l);
    if (!labelsGpr.empty()) {
        addOverlay(nameGpr, "gpr");
        blGprOverlay = true;
    }
    p << QStringLiteral("var mapLabels = L.featureGroup();");
    for (const LabelXY& l : labelsUsual)
        p << labelXY_ToString(l);
    if (!labelsUsual.empty()) {
        addOverlay(nameLabels, "mapLabels");
        blLabelsOverlay = true;
    }
    // Usual labels are on the map from the start; metal and gpr stay off until they are ticked in
    // the layer control.
    p << QStringLiteral("mapLabels.addTo(map);");
    if (!overlays.isEmpty())
        p << QStringLiteral("var overlays = {") << overlays << QStringLiteral("};");
    // The variable overlays exists only when a group had labels, so the second argument is left
    // out otherwise.
    p << QStringLiteral("var cLayers=L.control.layers(baseLayers%1);")
             .arg(overlays.isEmpty() ? QString() : QStringLiteral(",overlays"));
    // A view stored by setMapView comes last and so wins over fitWorld and the fit to the tracks.
    p << QStringLiteral("cLayers.addTo(map);") << mapViewScript << QStringLiteral("</script>")
      << QStringLiteral("</body>") << QStringLiteral("</html>");
    return p.join(QStringLiteral("\r\n"));
}

} // namespace cartolo
