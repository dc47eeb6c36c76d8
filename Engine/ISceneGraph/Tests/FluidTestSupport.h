#pragma once
// The fluid tests' shared steps: the real renderer with the scene graph's library (the post-processing
// fixture), float files exchanged with the numpy reference script FluidCheck.py, and error measures.

#include "IKernel/Tests/PythonRunner.h"
#include "PostProcessTestSupport.h"

#include "IKernel/Tests/TempFolder.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    inline void writeFloats(const std::string& path, const std::vector<float>& values)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    }

    inline std::vector<float> readFloats(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        std::vector<float> values(static_cast<std::size_t>(file.tellg()) / 4);
        file.seekg(0);
        file.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
        return values;
    }

    // Runs FluidCheck.py with the arguments; false when it failed.
    inline bool runFluidCheck(const std::string& arguments)
    {
        const std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/FluidCheck.py " + arguments;
        return Orvane::Engine::Testing::runPython(command) == 0;
    }

    // |a - b| / |b| over the whole vectors (Euclidean norms).
    template <typename TA, typename TB> double relativeError(const TA& a, const TB& b)
    {
        double difference = 0.0;
        double reference = 0.0;
        for (std::size_t i = 0; i < b.size(); ++i)
        {
            const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
            difference += d * d;
            reference += static_cast<double>(b[i]) * static_cast<double>(b[i]);
        }
        return std::sqrt(difference / reference);
    }
} // namespace Orvane::Engine::Testing
