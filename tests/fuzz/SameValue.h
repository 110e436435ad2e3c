#pragma once

#include <juce_core/juce_core.h>

namespace fuzz
{
// Two values of one shape: arrays of the same length, objects with the same
// members in the same order, and each pair of other values the same as
// `sameLeaf` judges them.
template <typename SameLeaf>
bool sameValue (const juce::var& a, const juce::var& b, const SameLeaf& sameLeaf)
{
    if (a.isArray() || b.isArray())
    {
        if (! (a.isArray() && b.isArray()) || a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! sameValue (a[i], b[i], sameLeaf))
                return false;

        return true;
    }

    auto* x = a.getDynamicObject();
    auto* y = b.getDynamicObject();

    if (x == nullptr && y == nullptr)
        return sameLeaf (a, b);

    if (x == nullptr || y == nullptr)
        return false;

    const auto& p = x->getProperties();
    const auto& q = y->getProperties();

    if (p.size() != q.size())
        return false;

    for (int i = 0; i < p.size(); ++i)
        if (p.getName (i) != q.getName (i) || ! sameValue (p.getValueAt (i), q.getValueAt (i), sameLeaf))
            return false;

    return true;
}
} // namespace fuzz
