#pragma once

#include <QList>

#include <memory>

namespace kestrum {

// A list of runtimes as a view last saw it. Held weakly: the state's shared pointers would keep removed
// runtimes alive, and a plain address may belong to a new runtime once the old one is freed. A weak
// reference keeps its runtime's control block, so no later runtime can be taken for it.
template <typename Runtime> using SeenRuntimes = QList<std::weak_ptr<const Runtime>>;

// Whether `seen` refers to the runtime `runtime` owns (false once that runtime is gone).
template <typename Seen, typename Runtime>
bool sameRuntime(const std::weak_ptr<Seen>& seen, const std::shared_ptr<Runtime>& runtime) {
    return !seen.owner_before(runtime) && !runtime.owner_before(seen) && !seen.expired();
}

template <typename Runtime> SeenRuntimes<Runtime> seenRuntimes(const QList<std::shared_ptr<Runtime>>& list) {
    SeenRuntimes<Runtime> seen;
    seen.reserve(list.size());
    for (const auto& runtime : list)
        seen.append(runtime);
    return seen;
}

// Whether `seen` still lists exactly the runtimes of `list`, in order.
template <typename Runtime>
bool sameRuntimes(const QList<std::shared_ptr<Runtime>>& list, const SeenRuntimes<Runtime>& seen) {
    if (list.size() != seen.size())
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!sameRuntime(seen[i], list[i]))
            return false;
    }
    return true;
}

} // namespace kestrum
