#pragma once

#include "library/SettingsEnums.h"
#include "platform/SettingsStore.h"

#include <QLatin1StringView>
#include <QSize>
#include <QString>

#include <optional>

// The text a setting of type T is stored as, and the value a stored text
// names, when it names one.
template <typename T>
struct StoredText;

// An enumeration by its raw value; a text that names no case reads as nothing.
template <typename E>
    requires requires { StringEnumCases<E>::cases; }
struct StoredText<E> {
    static QString text(E value) { return rawValue(value); }
    static std::optional<E> parse(const QString& text) { return fromRawValue<E>(text); }
};

template <>
struct StoredText<RecordDisplayChoice> {
    static QString text(const RecordDisplayChoice& value) { return value.storedValue(); }
    static std::optional<RecordDisplayChoice> parse(const QString& text)
    {
        return RecordDisplayChoice::fromStoredValue(text);
    }
};

template <>
struct StoredText<QString> {
    static QString text(const QString& value) { return value; }
    static std::optional<QString> parse(const QString& text) { return text; }
};

// "<width>x<height>"; an empty size is the empty text.
template <>
struct StoredText<QSize> {
    static QString text(QSize value)
    {
        return value.isEmpty() ? QString() : QStringLiteral("%1x%2").arg(value.width()).arg(value.height());
    }
    static std::optional<QSize> parse(const QString& text)
    {
        const QStringList parts = text.split(QLatin1Char('x'));
        if (parts.size() != 2)
            return std::nullopt;
        return QSize(parts[0].toInt(), parts[1].toInt());
    }
};

// How a setting of type T is read from and written to the settings store: a
// Bool as itself, anything else as its stored text. A read gives nothing when
// the key is absent or holds nothing the type reads, and never writes.
template <typename T>
struct SettingCodec {
    static std::optional<T> read(const SettingsStore& store, QLatin1StringView key)
    {
        const std::optional<QString> text = store.stringValue(key);
        return text ? StoredText<T>::parse(*text) : std::nullopt;
    }
    static void write(SettingsStore& store, QLatin1StringView key, const T& value)
    {
        store.setString(key, StoredText<T>::text(value));
    }
};

template <>
struct SettingCodec<bool> {
    static std::optional<bool> read(const SettingsStore& store, QLatin1StringView key) { return store.boolValue(key); }
    static void write(SettingsStore& store, QLatin1StringView key, bool value) { store.setBool(key, value); }
};
