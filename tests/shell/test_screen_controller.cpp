// A screen controller starts once: not while QML is still setting its properties,
// not before it has its services and what else it waits for, and never twice.
#include "screen_kit/screen_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kepto;

namespace {

class CountingController : public ScreenController {
public:
    bool ready = true;
    int starts = 0;
    bool hadServicesAtStart = false;

    void setReady()
    {
        ready = true;
        tryStart();
    }

protected:
    bool isReady() const override { return ready; }
    void start() override
    {
        ++starts;
        hadServicesAtStart = services() != nullptr;
    }
};

struct Step {
    std::string name;
    std::function<void(CountingController&, AppServices&, AppServices&)> run;
};

const Step classBegin{"classBegin", [](CountingController& c, AppServices&, AppServices&) { c.classBegin(); }};
const Step complete{"componentComplete", [](CountingController& c, AppServices&, AppServices&) { c.componentComplete(); }};
const Step services{"services", [](CountingController& c, AppServices& s, AppServices&) { c.setServices(&s); }};
const Step otherServices{"other services", [](CountingController& c, AppServices&, AppServices& o) { c.setServices(&o); }};
const Step noServices{"no services", [](CountingController& c, AppServices&, AppServices&) { c.setServices(nullptr); }};
const Step notReady{"not ready", [](CountingController& c, AppServices&, AppServices&) { c.ready = false; }};
const Step ready{"ready", [](CountingController& c, AppServices&, AppServices&) { c.setReady(); }};

} // namespace

TEST(ScreenController, StartsOnceWhenCompleteWithServicesAndReady)
{
    struct Case {
        std::vector<Step> steps;
        int starts;
    };
    const std::vector<Case> cases = {
        // Made by QML: the properties come between the two calls.
        {{classBegin, services, complete}, 1},
        {{classBegin, services}, 0},
        {{classBegin, complete, services}, 1},
        {{classBegin, services, complete, otherServices, complete}, 1},
        {{classBegin, services, noServices, complete}, 0},
        // Made in C++: no classBegin, so the services alone start it.
        {{services}, 1},
        {{services, otherServices, noServices, services}, 1},
        // Waiting for something besides the services (a route's id).
        {{notReady, classBegin, services, complete}, 0},
        {{notReady, classBegin, services, complete, ready}, 1},
        {{notReady, classBegin, ready, complete}, 0},
        {{notReady, classBegin, ready, services}, 0},
        {{notReady, classBegin, ready, services, complete}, 1},
        {{notReady, services, ready, ready}, 1},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const Step& step : c.steps)
            trace += step.name + "; ";
        SCOPED_TRACE(trace);
        AppServices first({});
        AppServices second({});
        CountingController controller;
        for (const Step& step : c.steps)
            step.run(controller, first, second);
        EXPECT_EQ(controller.starts, c.starts);
        if (controller.starts > 0) {
            EXPECT_TRUE(controller.hadServicesAtStart);
        }
    }
}
