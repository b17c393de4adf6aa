#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

// Settings enumerations are stored by a raw string. Each enumeration lists its
// cases once, in declaration order, by specialising StringEnumCases:
//   template <> struct StringEnumCases<ModelTier> {
//       static constexpr std::array cases{std::pair{ModelTier::economy, "economy"}, ...};
//   };
template <typename E>
struct StringEnumCases;

template <typename E>
QString rawValue(E value)
{
    for (const auto& [candidate, raw] : StringEnumCases<E>::cases) {
        if (candidate == value)
            return QString::fromUtf8(raw);
    }
    return {};
}

// The case whose raw value equals `raw` exactly (case-sensitive, untrimmed), else nothing.
template <typename E>
std::optional<E> fromRawValue(QStringView raw)
{
    for (const auto& [candidate, text] : StringEnumCases<E>::cases) {
        if (raw == QLatin1StringView(text))
            return candidate;
    }
    return std::nullopt;
}

template <typename E>
QList<E> allCases()
{
    QList<E> list;
    for (const auto& entry : StringEnumCases<E>::cases)
        list.append(entry.first);
    return list;
}
