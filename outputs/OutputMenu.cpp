/*
 * Plans each output of the numbered list and compares it with what plays now, so a line's text,
 * plan and check mark come from one entry.
 */
#include "outputs/OutputMenu.h"

std::vector<OutputMenuEntry> playThroughEntries(const PortSnapshot& list, const OutputPlan& current) {
    std::vector<OutputMenuEntry> entries;
    const std::vector<OutputPort> outputs = outputList(list.ports);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const OutputPlan plan = planFor(outputs[i]);
        entries.push_back({portLine(i, outputs[i]), plan, plan.sameAs(current), true});
    }
    // For None, sameAs() compares only kinds, so the empty port is enough.
    const OutputPlan nothing{OutputPlan::Kind::None, {}, {}};
    entries.push_back({"Nothing", nothing, nothing.sameAs(current), true});
    for (const std::string& service : list.silent)
        entries.push_back({service + " did not answer", {}, false, false});
    return entries;
}
