#pragma once

#include <QList>

#include <memory>

namespace kestrum {

// Whether `seen` still lists exactly the runtimes of `list`, in order. Views keep plain pointers: holding
// the state's shared pointers would keep removed runtimes alive.
template <typename Runtime>
bool sameRuntimes(const QList<std::shared_ptr<Runtime>>& list, const QList<const Runtime*>& seen) {
    if (list.size() != seen.size())
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].get() != seen[i])
            return false;
    }
    return true;
}

} // namespace kestrum
