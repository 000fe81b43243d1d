#pragma once
// What nearly every test file includes and every one would parse again: the
// test framework, JSON, and the standard library's containers, streams and
// files. Compiled once for the whole suite (cmake/TallowTesting.cmake) and
// put before each test file, so a test file still includes what it uses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
