/*
 * Orders search hits by name, comparing ASCII letters without regard to case.
 */
#include "platform/shared/search_order.h"

#include <algorithm>

namespace platform::shared {

namespace {

unsigned char fold_ascii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

bool name_before(std::string_view a, std::string_view b) {
    const auto folded_less = [](char x, char y) {
        return fold_ascii(static_cast<unsigned char>(x)) < fold_ascii(static_cast<unsigned char>(y));
    };
    // For "abc" and "ABD", the folded forms ABC and ABD differ, so that order decides.
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded_less)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded_less)) return false;
    // Only names equal after folding reach this point. For "abc" and "ABC", 'A' (65) is below 'a'
    // (97), so "ABC" comes first and the order is total.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace platform::shared
