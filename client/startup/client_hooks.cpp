#include "client_hooks.h"

#include <algorithm>

namespace lirune::client {

void ClientHooks::onStart(int step, std::function<void()> action)
{
    // Kept sorted: insert after every step of the same or a lower number.
    auto at = std::upper_bound(m_start.begin(), m_start.end(), step, [](int n, const Step& s) { return n < s.number; });
    m_start.insert(at, Step{step, std::move(action)});
}

void ClientHooks::onExit(ExitPath path, std::function<void()> action)
{
    m_exit.emplace_back(path, std::move(action));
}

void ClientHooks::runStart() const
{
    // A copy: a step that registers another does not disturb this run.
    const std::vector<Step> steps = m_start;
    for (const Step& step : steps)
        if (step.action)
            step.action();
}

void ClientHooks::runExit(ExitPath path) const
{
    const auto actions = m_exit;
    for (const auto& [p, action] : actions)
        if (p == path && action)
            action();
}

std::vector<int> ClientHooks::startOrder() const
{
    std::vector<int> order;
    for (const Step& step : m_start)
        order.push_back(step.number);
    return order;
}

} // namespace lirune::client
