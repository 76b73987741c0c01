// One physics step with 10 000 moving bodies against the same world with 1000 (the baseline):
// bodies on a grid at a fixed density, a tenth of them touching a static post, velocities
// turned round every 50 steps so the world keeps its shape. A step's work grows with the
// colliders and the pairs, so the cost should grow close to linearly (goal: at most 12 times
// the baseline); what keeps it from linear is the 10 000 objects' memory outgrowing the caches.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/player_loop.h"

using namespace moon::engine;

namespace {

std::vector<Rigidbody*> buildWorld(int bodies) {
    PlayerLoop::shutdown();
    std::vector<Rigidbody*> out;
    int side = int(std::ceil(std::sqrt(double(bodies))));
    for (int i = 0; i < bodies; ++i) {
        float x = float(i % side) * 2.0f, y = float(i / side) * 2.0f;
        auto* go = GameObject::Create("body");
        go->setPosition({x, y, 0});
        go->AddComponent<SphereCollider>()->radius = 0.5f;
        // A deterministic spread of directions, half a unit per second.
        float a = float(i) * 2.399963f;
        auto* body = go->AddComponent<Rigidbody>();
        body->velocity = {0.5f * std::cos(a), 0.5f * std::sin(a), 0};
        out.push_back(body);
        if (i % 10 == 0) {
            auto* post = GameObject::Create("post");
            post->setPosition({x + 0.6f, y, 0});
            post->AddComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
        }
    }
    return out;
}

void runSteps(benchmark::State& state, int bodies) {
    auto all = buildWorld(bodies);
    Physics::Simulate(0.02f);  // the first step sorts the whole sweep
    int step = 0;
    for (auto _ : state) {
        Physics::Simulate(0.02f);
        if (++step % 50 == 0)
            for (Rigidbody* b : all) b->velocity = -b->velocity;
    }
    state.counters["contacts"] = double(Physics::contactCount());
    PlayerLoop::shutdown();
}

void BM_PhysicsStep_10000Bodies(benchmark::State& state) { runSteps(state, 10000); }
BENCHMARK(BM_PhysicsStep_10000Bodies)->Unit(benchmark::kMicrosecond);

void BM_PhysicsStep_10000Bodies_Baseline(benchmark::State& state) { runSteps(state, 1000); }
BENCHMARK(BM_PhysicsStep_10000Bodies_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
