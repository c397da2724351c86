#pragma once
// The seeds of the GGA fuzz target in root/gga/: streams of an NMEA receiver.
#include <filesystem>

void GgaSeeds(const std::filesystem::path& root);
