#pragma once

#include "outputs/OutputBackends.h"
#include "outputs/OutputPlan.h"

#include <functional>
#include <memory>

// Opens the output `request` names among the ports the services list: the services are asked one after
// the other only until the plan is settled, and `settled` is told the plan (Invalid when the request
// matched nothing). A remembered port that is not listed is waited for while the automatic choice
// plays; once it is there it plays alone, and `settled` is told again, with that port. Runs on the
// lane's thread: listing may wait on a service.
std::unique_ptr<MidiOutput> openAutomaticChoice(OutputBackends& backends, const OutputRequest& request,
                                                std::function<void(const OutputPlan&)> settled);
