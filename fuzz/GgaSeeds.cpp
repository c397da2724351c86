/*
 * Creates root/gga and writes three files, s0 to s2, each a single leading byte followed by NMEA
 * lines, some complete and some cut short.
 */
#include "GgaSeeds.h"

#include <fstream>
#include <string>

void GgaSeeds(const std::filesystem::path& root) {
    const std::filesystem::path dir = root / "gga";
    std::filesystem::create_directories(dir);
    const std::string gga = "$GPGGA,102030.00,5545.1234,N,03737.5000,E,1,08,0.9,150.5,M,14.0,M,,*47\r\n";
    // The count-and-character constructor keeps a leading zero byte, which a plain literal would
    // take as its end.
    const std::string streams[] = {
        std::string(1, '\0') + gga + "$GNGGA,102031.00,5545.1254,S,03737.5020,W,1,09,0.9,151.0,M,,,,*47\r\n",
        std::string(1, '\x07') + "$GPRMC,102030.00,A,5545.1234,N,03737.5000,E,0.0,0.0,171226,,,A*6C\r\n" + gga,
        std::string(1, '\x32') + "$GP\r\n" + gga + "$GLGGA,000000,,,,,0,,,,\r\n$GPGGA,1,2,N,3,E,1,2,3,4\r\n",
    };
    int n = 0;
    for (const std::string& s : streams)
        std::ofstream(dir / ("s" + std::to_string(n++)), std::ios::binary) << s;
}
