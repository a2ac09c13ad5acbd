// The heading column of a recorded drive (tests/replays/*.csv, the fifth), read into a list:
// the arguments the trigonometry tools measure and check over.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline void appendRecordedHeadings(const std::string& path, std::vector<double>& into) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);  // the column names
    while (std::getline(file, line)) {
        std::stringstream row(line);
        std::string cell;
        for (int column = 0; column < 5 && std::getline(row, cell, ','); ++column) {}
        into.push_back(std::strtod(cell.c_str(), nullptr));
    }
}
