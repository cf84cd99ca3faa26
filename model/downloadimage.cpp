/*
 * Computes and tests the two closing bytes of a download image; the length is tested first, so
 * that the count and check bytes exist when read.
 */
#include "model/downloadimage.h"

#include <numeric>

std::uint8_t ImageCheckSum(const std::vector<std::uint8_t>& image) {
    return std::uint8_t(std::accumulate(image.begin(), image.begin() + kImageCheckByte, 0u));
}

bool ImageCheckOk(const std::vector<std::uint8_t>& image) {
    return image.size() >= std::size_t(kImageSize) && ImageCheckSum(image) == image[kImageCheckByte];
}

bool ImageUsable(const std::vector<std::uint8_t>& image) {
    return image.size() >= std::size_t(kImageSize) && image[kImageCountByte] <= kImageSlots;
}
