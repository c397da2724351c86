#pragma once
// The seeds of the dt1, mala and dzg fuzz targets, each in root/<target>/.
#include <filesystem>

void ForeignSeeds(const std::filesystem::path& root);
