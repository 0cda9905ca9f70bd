#pragma once

#include <random>

namespace stdext {

// The calling thread's generator, seeded from the system's random device on first use.
std::mt19937& random_generator();

// Uniform integer between the smaller and the larger argument, both included.
int random_in_range(int a, int b);

} // namespace stdext
