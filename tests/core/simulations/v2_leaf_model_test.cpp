// Golden values come from tools/v2_golden_values.py (the "Particles and falling leaves" block).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/simulations/v2_leaf_model.h"
#include "core/simulations/v2_random.h"

namespace zorvik {
namespace {

using V2Particles::LeafModel;

const Rect artwork{0, 0, 1000, 600};

// Four leaves over a 60-second period with a 12-second loop and one-loop lives: 5 lives.
std::string leafJson(const std::string& extra = "", const std::string& region = R"({"left":0,"top":0,"right":1,"bottom":1})",
                     const std::string& lifeLoops = "1") {
    return R"({"kind":"LEAF","count":4,"seed":42,"sizeDp":20,"lifeLoops":)" + lifeLoops + R"(,"region":)" + region +
           R"(,"sources":[{"u":0.2,"v":0.1},{"u":0.6,"v":0.2}],)"
           R"("cells":[{"x":0,"y":0,"width":40,"height":20,"back":1},{"x":40,"y":0,"width":40,"height":30}])" +
           extra + "}";
}

LeafModel model(const std::string& json, double density = 1) {
    const SceneNode node = SceneNode::decode(json);
    return LeafModel(node, V2Random::regionIn(artwork, node.member("region")), artwork, density, 12, 60);
}

TEST(LeafModel, HashStreamsMatchGoldenValues) {
    EXPECT_DOUBLE_EQ(V2Random::HashStream(42, LeafModel::phaseKey(2))(1), 0.3236211667343797);
    EXPECT_DOUBLE_EQ(V2Random::HashStream(4294967295ULL, LeafModel::phaseKey(63))(1), 0.9160473516478752);
    const V2Random::HashStream life(42, LeafModel::lifeKey(1, 3));
    const double expected[] = {0.5306653994462602, 0.1032009634570652, 0.6170833745151446, 0.36048299700139885};
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(life(k + 1), expected[k]);
    EXPECT_DOUBLE_EQ(life(21), 0.7878727508967709);
    const V2Random::HashStream first(9, LeafModel::lifeKey(0, 0));
    EXPECT_DOUBLE_EQ(first(1), 0.4119489523212627);
    EXPECT_DOUBLE_EQ(first(21), 0.5778484342412055);
}

TEST(LeafModel, PhasesLivesAndCycles) {
    const LeafModel m = model(leafJson());
    ASSERT_TRUE(m.usable());
    EXPECT_EQ(m.life, 12);
    EXPECT_EQ(m.lives, 5);
    const double low[] = {0.0375, 0.2875, 0.5375, 0.7875};
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(m.phases[i], low[i]);
        EXPECT_LE(m.phases[i], low[i] + 0.175);
    }
    // A leaf of phase 0.9 at half a life is 0.4 into its next life.
    LeafModel shifted = m;
    shifted.phases[0] = 0.9;
    const auto [n, q] = shifted.cycle(0, 6);
    EXPECT_EQ(n, 1);
    EXPECT_NEAR(q, 0.4, 1e-12);
    // Negative times count lives below zero.
    EXPECT_EQ(shifted.cycle(0, -6).first, 0);
    EXPECT_EQ(shifted.cycle(0, -13).first, -1);
}

TEST(LeafModel, ClosesOverThePeriodAndItsLivesDiffer) {
    const LeafModel m = model(leafJson(R"(,"gust":{"minimum":0.3,"loops1":1,"loops2":5,"phase1":0.4,"phase2":2})"),
                              1.5);
    for (int i = 0; i < 4; ++i) {
        for (const double t : {0.0, 5.5, 33.3, -17.0, 3 * 3600.0 + 2.2}) {
            const auto a = m.pose(i, t), b = m.pose(i, t + 60);
            const double tol = std::abs(t) > 1000 ? 1e-6 : 1e-9;
            EXPECT_NEAR(a.position.x, b.position.x, tol) << i << " " << t;
            EXPECT_NEAR(a.position.y, b.position.y, tol) << i << " " << t;
            EXPECT_NEAR(a.alpha, b.alpha, tol);
            EXPECT_NEAR(a.angle, b.angle, tol);
            EXPECT_NEAR(a.scaleY, b.scaleY, tol);
            EXPECT_EQ(a.cell, b.cell);
        }
        std::set<double> origins;
        for (int life = 0; life < 5; ++life) origins.insert(m.lifeOf(i, life).origin.x + m.lifeOf(i, life).swayRate);
        EXPECT_EQ(origins.size(), 5u) << "leaf " << i;
        EXPECT_EQ(m.lifeOf(i, 5).origin, m.lifeOf(i, 0).origin);
        EXPECT_EQ(m.lifeOf(i, -1).origin, m.lifeOf(i, 4).origin);
    }
}

TEST(LeafModel, TumbleRockAndBackCells) {
    const LeafModel rocking = model(leafJson(R"(,"tumble":0)"));
    const LeafModel tumbling = model(leafJson(R"(,"tumble":1)"));
    bool sawBack = false;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 600; ++k) {
            const double t = k * 0.1;
            const auto rock = rocking.pose(i, t);
            EXPECT_GE(rock.scaleY, std::cos(0.95) - 1e-12);
            EXPECT_EQ(rock.cell, rocking.lifeOf(i, rocking.cycle(i, t).first).cell);
            EXPECT_TRUE(tumbling.lifeOf(i, tumbling.cycle(i, t).first).tumbling);
            const auto tumble = tumbling.pose(i, t);
            const auto& life = tumbling.lifeOf(i, tumbling.cycle(i, t).first);
            if (tumble.scaleY < 0 && life.cell == 0) {
                // The back cell (40 × 30) sets the height now.
                sawBack = true;
                EXPECT_EQ(tumble.cell, 1);
                EXPECT_NEAR(tumble.height, tumble.width * 30 / 40, 1e-9);
            }
        }
    EXPECT_TRUE(sawBack);
}

TEST(LeafModel, GustsKeepTheMeanTravel) {
    const LeafModel still = model(leafJson());
    const LeafModel flat = model(leafJson(R"(,"gust":{"minimum":1,"loops1":1,"loops2":5})"));
    const LeafModel gusty = model(leafJson(R"(,"gust":{"minimum":0.2,"loops1":1,"loops2":5,"phase1":1})"));
    for (const double elapsed : {0.0, 3.0, 7.5}) {
        EXPECT_NEAR(still.driftProgress(4, elapsed), elapsed / 12, 1e-12);
        EXPECT_NEAR(flat.driftProgress(4, elapsed), elapsed / 12, 1e-12);
    }
    // Over the whole period the gust speeds leaves up exactly as much as it slows them down.
    double total = 0;
    for (int k = 0; k < 5; ++k) total += gusty.driftProgress(12 * (k - gusty.phases[0]), 12);
    EXPECT_NEAR(total, 5, 1e-9);
    EXPECT_GT(std::abs(gusty.driftProgress(4, 3) - 0.25), 1e-3);
}

TEST(LeafModel, OnlyInteriorEdgesFade) {
    // A leaf born on the region's left edge: the artwork border does not fade it, an edge moved
    // in does.
    const std::string sources = R"(,"sourceRadiusDp":0)";
    auto atBorder = model(leafJson(sources, R"({"left":0.1,"top":0,"right":1,"bottom":1})"));
    auto inside = model(leafJson(sources, R"({"left":0,"top":0,"right":1,"bottom":1})"));
    atBorder.sources = inside.sources = {{100, 300}};
    EXPECT_TRUE(atBorder.interior[0]);
    EXPECT_FALSE(inside.interior[0]);
    auto life = inside.lifeOf(0, 0);
    life.travel = life.sway = 0;  // stay on the edge
    EXPECT_NEAR(inside.pose(0, 0, life, 0.5).alpha, 1, 1e-12);
    EXPECT_EQ(atBorder.pose(0, 0, life, 0.5).alpha, 0);
}

TEST(LeafModel, UnusableEntriesAreRecognised) {
    EXPECT_FALSE(model(R"({"count":2,"cells":[{"width":1,"height":1}]})").usable());
    EXPECT_FALSE(model(R"({"count":2,"sources":[{}]})").usable());
    EXPECT_FALSE(model(leafJson("", R"({"right":1,"bottom":1})", "0")).usable());
    EXPECT_FALSE(model(R"({"count":1,"sources":[{}],"cells":[{"width":1,"height":1,"back":5}]})").usable());
    EXPECT_EQ(model(R"({"count":-3})").count, 0);
}

}  // namespace
}  // namespace zorvik
