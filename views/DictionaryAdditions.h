#pragma once

#include <QHash>
#include <QMap>

// Merging dictionaries: every entry of the right one is set in the left one
// (inserted or replaced); entries only on the left keep their values.
class DictionaryAdditions
{
public:
    DictionaryAdditions() = delete;

    template <typename Map>
    static void merge(Map &left, const Map &right)
    {
        for (auto it = right.cbegin(); it != right.cend(); ++it)
            left.insert(it.key(), it.value());
    }
};

template <typename K, typename V>
QMap<K, V> &operator+=(QMap<K, V> &left, const QMap<K, V> &right)
{
    DictionaryAdditions::merge(left, right);
    return left;
}

template <typename K, typename V>
QHash<K, V> &operator+=(QHash<K, V> &left, const QHash<K, V> &right)
{
    DictionaryAdditions::merge(left, right);
    return left;
}
