// A fleet's plan as it comes from a web server or a file: whatever it holds is either refused with
// one line or becomes a plan whose pairs, owners, slots and discovery document hold together.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "app/monitoring/mesh_plan.hpp"
#include "app/monitoring/mesh_timing.hpp"
#include "app/records/records.hpp"

namespace {

using namespace tavrolin::app;

// Slots are derived once per plan; past this many pairs a run of the fuzzer spends its time there.
constexpr std::size_t MAX_SLOTTED_PAIRS = 5000;

void check_slots(const MeshPlan& plan) {
    const auto slots = derive_slots(plan);
    if (slots.size() != plan.pairs.size()) __builtin_trap();
    std::set<std::pair<std::size_t, std::size_t>> machine_in_slot;
    for (std::size_t i = 0; i < slots.size(); ++i)
        for (const auto host : {plan.pairs[i].owner, plan.pairs[i].peer})
            if (!machine_in_slot.insert({slots[i], host}).second) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto plan = parse_mesh_plan(text, "fuzz.json");
    if (!plan) {
        if (plan.error().find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }
    std::set<std::pair<std::size_t, std::size_t>> seen;
    for (const auto& pair : plan->pairs) {
        if (pair.owner == pair.peer || pair.owner >= plan->hosts.size() || pair.peer >= plan->hosts.size())
            __builtin_trap();
        if (!seen.insert(std::minmax(pair.owner, pair.peer)).second) __builtin_trap();
    }
    std::size_t owned = 0;
    for (std::size_t self = 0; self < plan->hosts.size(); ++self) owned += owned_pairs(*plan, self).size();
    if (owned != plan->pairs.size()) __builtin_trap();
    if (plan->slip > plan->interval || plan->interval < mesh_test_length(*plan)) __builtin_trap();
    if (plan->max_parallel > 0 && plan->pairs.size() <= MAX_SLOTTED_PAIRS) check_slots(*plan);
    const auto targets = Json::parse(mesh_targets_json(*plan));
    if (!targets.is_array() || targets.size() > plan->hosts.size()) __builtin_trap();
    return 0;
}
