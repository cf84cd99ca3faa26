#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// An owning array of objects that sorts itself with a Shell sort (gaps 1, 4,
// 13, 40, ...), ordering by a compare function that answers negative when
// its first argument belongs before the second.
template <typename T>
class CSortableArray {
public:
    using Compare = int (*)(const T&, const T&);

    int GetSize() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    T& operator[](int i) { return *m_items[std::size_t(i)]; }
    const T& operator[](int i) const { return *m_items[std::size_t(i)]; }

    void Add(std::unique_ptr<T> item) { m_items.push_back(std::move(item)); }
    void RemoveAt(int i) { m_items.erase(m_items.begin() + i); }
    void RemoveAll() { m_items.clear(); }

    void Sort(Compare compare) {
        const int n = GetSize();
        int h = 1;
        while (h <= n) h = 3 * h + 1;
        while (h > 2) {
            h /= 3;
            for (int i = h; i < n; ++i) {
                for (int j = i - h; j >= 0; j -= h) {
                    if (compare(*m_items[j + h], *m_items[j]) >= 0) break;
                    std::swap(m_items[j + h], m_items[j]);
                }
            }
        }
    }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::unique_ptr<T>> m_items;
};
