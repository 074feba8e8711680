#pragma once

#include <algorithm>
#include <cstddef>

// Order statistics of a bench's repeated measures (a std::vector or a QList of doubles).
namespace OQSampleStatistics {

// The value below which the given fraction of the samples lies; 0 for no samples.
template <typename Samples> double percentile(Samples samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto last = std::size_t(samples.size() - 1);
    return samples[std::min(last, std::size_t(double(samples.size()) * fraction))];
}

// The middle sample, or the mean of the two middle ones; 0 for no samples.
template <typename Samples> double median(Samples samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto middle = std::size_t(samples.size() / 2);
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

} // namespace OQSampleStatistics
