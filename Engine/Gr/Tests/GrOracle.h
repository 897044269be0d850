// The transform tests' numpy oracle (Tests/grmath.py) and the helpers that
// feed it.
//
// GrOracle collects requests ("op" and numbers), runs grmath.py (or another
// oracle script of this folder) once over all of them and returns one row of
// numbers per request, in order. The oracle
// computes in float64 from the geometry itself, so expectations carry
// tolerances for the engine's single precision and its fast square roots.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrMatrix.h"
#include "TestSupport/KvTest.h"

class GrOracle {
public:
    explicit GrOracle(const char* script = "grmath.py") : m_script(script) {}

    // Starts a request; append its numbers with <<.
    GrOracle& Ask(const char* op)
    {
        m_input += '\n';
        m_input += op;
        ++m_requests;
        return *this;
    }
    GrOracle& operator<<(double v)
    {
        char text[40];
        std::snprintf(text, sizeof text, " %.9g", v);
        m_input += text;
        return *this;
    }
    // A 32-bit word, exactly.
    GrOracle& Word(uint32_t w)
    {
        m_input += ' ' + std::to_string(w);
        return *this;
    }
    GrOracle& operator<<(const Vec3& v) { return *this << v.x << v.y << v.z; }
    GrOracle& operator<<(const GrMatrix& m)
    {
        for (const auto& row : m.m)
            for (float v : row)
                *this << v;
        return *this;
    }

    // Runs the oracle: one row per request. Fails the test when python3 with
    // numpy could not answer every request.
    std::vector<std::vector<double>> Run()
    {
        std::ifstream file(std::string(KV_SOURCE_DIR "/Engine/Gr/Tests/") + m_script);
        std::stringstream script;
        script << file.rdbuf();
        const std::string output = KvRunPython(script.str(), m_input + "\n");
        std::vector<std::vector<double>> rows;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream numbers(line);
            rows.emplace_back();
            for (double v; numbers >> v;)
                rows.back().push_back(v);
        }
        if (rows.size() != m_requests) {
            // Every comparison against a missing answer fails, without
            // reading past the rows.
            ADD_FAILURE() << "python3 with numpy is needed";
            rows.assign(m_requests, std::vector<double>(64, std::nan("")));
        }
        m_input.clear();
        m_requests = 0;
        return rows;
    }

private:
    const char* m_script;
    std::string m_input;
    size_t m_requests = 0;
};

// The 12 numbers of a matrix in row order.
inline std::vector<double> GrNumbers(const GrMatrix& m)
{
    std::vector<double> v;
    for (const auto& row : m.m)
        for (float x : row)
            v.push_back(x);
    return v;
}

// Largest difference between a and b relative to the largest magnitude of b
// (at least 1): the error measure of whole matrices and vectors.
inline double GrRelError(const std::vector<double>& a, const std::vector<double>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double scale = 1.0, worst = 0.0;
    for (double v : b)
        scale = std::fmax(scale, std::fabs(v));
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::fmax(worst, std::fabs(a[i] - b[i]));
    return worst / scale;
}

// v D for the row vector v = (x, y, z, 1), as a back end uses a device matrix.
inline std::vector<double> GrRowTimes(const Vec3& p, const GrMatrix4& d)
{
    const float v[4] = {p.x, p.y, p.z, 1};
    std::vector<double> r(4, 0.0);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            r[j] += double(v[k]) * d.m[k][j];
    return r;
}

// Random numbers of the tests: fixed seeds.
class GrRandom {
public:
    explicit GrRandom(uint32_t seed) : m_engine(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_engine); }
    Vec3 Vector(float lo, float hi) { return Vec3{Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}; }
    Vec3 UnitVector()
    {
        Vec3 v;
        do
            v = Vector(-1, 1);
        while (Vec3LengthSq(v) < 0.01f || Vec3LengthSq(v) > 1.0f);
        Vec3Normalize(&v, v);
        return v;
    }
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_engine); }

private:
    std::mt19937 m_engine;
};
