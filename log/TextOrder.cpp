/*
 * Gives stable ascending orders of a list of texts as positions into it: each text gets one sort
 * key up front, then positions are stable-sorted by their keys, so equal texts keep their list
 * order. Collation keys come from a case-sensitive Chinese-locale collator, time keys from
 * timeSortKey.
 */
#include "log/TextOrder.h"

#include "log/TimeText.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace eventlog {
namespace {

// Positions 0 to n-1 in list order, e.g. 0, 1, 2 for n = 3.
std::vector<std::uint32_t> identity(std::size_t n) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

} // namespace

std::vector<std::uint32_t> collationOrder(const std::vector<std::string_view>& texts) {
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseSensitive);
    // Sort keys once per text; comparing keys is a plain byte comparison.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (std::string_view t : texts)
        keys.push_back(collator.sortKey(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()))));
    auto order = identity(texts.size());
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::uint32_t a, std::uint32_t b) { return keys[a].compare(keys[b]) < 0; });
    return order;
}

std::vector<std::uint32_t> timeOrder(const std::vector<std::string_view>& texts) {
    std::vector<std::int64_t> keys;
    keys.reserve(texts.size());
    for (std::string_view t : texts)
        keys.push_back(timeSortKey(t));
    auto order = identity(texts.size());
    // Texts that do not parse all share the lowest key, so they come first, in list order.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

} // namespace eventlog
