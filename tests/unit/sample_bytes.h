// Inputs for the codec and writer tests: text that deflate packs well and
// bytes that it cannot pack, the same for the same arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes text_like(std::size_t n, unsigned seed = 1) {
    static const char* const words[] = {"stone ", "ship ", "fire ", "and ", "the ", "of ", "kara ", "molith\n"};
    std::mt19937 generator(seed);
    Bytes out;
    while (out.size() < n) {
        const char* word = words[generator() % 8];
        while (*word != '\0' && out.size() < n) out.push_back(static_cast<std::uint8_t>(*word++));
    }
    return out;
}

inline Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes out(n);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(generator());
    return out;
}
