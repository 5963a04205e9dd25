#include "core/layertree/v2_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_discrete_keyframes.h"
#include "core/layertree/v2_write_counters.h"
#include "switches_fixture.h"

namespace zorvik {
namespace {

// A distinct 1 × 1 image each call: equal pixels, different identity.
ImageRef onePixel() {
    Image::Description d;
    d.width = 1;
    d.height = 1;
    d.bytesPerRow = 4;
    return Image::make(d, std::vector<std::uint8_t>{10, 20, 30, 255});
}

class V2SetTest : public test::EngineSwitchesTest {
protected:
    static std::int64_t calls(V2LayerClass c) { return V2WriteCounters::calls()[v2_layer_class::rawValue(c)]; }
    static std::int64_t changes(V2LayerClass c) { return V2WriteCounters::changes()[v2_layer_class::rawValue(c)]; }
};

// A layer whose model value differs from what the guard last saw is a write the guard skipped;
// the setters are observed through the model value they leave behind, with the layer's value
// changed behind their back where that tells a skipped write from a made one.
TEST_F(V2SetTest, GuardsSkipEqualWritesWithoutCounting) {
    auto layer = Layer::make();
    V2Set::setOpacity(*layer, 0.5f, V2LayerClass::sprite);
    EXPECT_EQ(layer->opacity(), 0.5);
    V2Set::setOpacity(*layer, 0.5f, V2LayerClass::sprite);
    EXPECT_EQ(calls(V2LayerClass::sprite), 0);  // counting is off
    EXPECT_EQ(V2WriteCounters::report()["classes"].size(), 0u);
}

TEST_F(V2SetTest, CountingWithGuardsOffWritesAndCountsEveryCall) {
    V2Diagnostics::setGuards(false);
    V2Diagnostics::setCounting(true);
    auto layer = Layer::make();
    V2Set::setPosition(*layer, {1, 2}, V2LayerClass::particle);
    V2Set::setPosition(*layer, {1, 2}, V2LayerClass::particle);
    V2Set::setPosition(*layer, {1, 3}, V2LayerClass::particle);
    EXPECT_EQ(calls(V2LayerClass::particle), 3);
    EXPECT_EQ(changes(V2LayerClass::particle), 2);
    EXPECT_EQ(layer->position(), (Point{1, 3}));
}

TEST_F(V2SetTest, EqualityMatrix) {
    V2Diagnostics::setCounting(true);
    auto layer = Layer::make();
    auto shape = ShapeLayer::make();
    auto gradient = GradientLayer::make();
    const ImageRef image = onePixel();
    Transform3D turned = Transform3D::identity();
    turned.m12 = 0.5;

    struct Step {
        const char* what;
        std::function<void()> write;
        bool changes;
    };
    const std::vector<Step> steps = {
        {"bounds new", [&] { V2Set::setBounds(*layer, {0, 0, 4, 4}, V2LayerClass::ring); }, true},
        {"bounds same", [&] { V2Set::setBounds(*layer, {0, 0, 4, 4}, V2LayerClass::ring); }, false},
        {"transform new", [&] { V2Set::setTransform(*layer, turned, V2LayerClass::ring); }, true},
        {"transform same", [&] { V2Set::setTransform(*layer, turned, V2LayerClass::ring); }, false},
        {"hidden same", [&] { V2Set::setHidden(*layer, false, V2LayerClass::ring); }, false},
        {"hidden new", [&] { V2Set::setHidden(*layer, true, V2LayerClass::ring); }, true},
        {"opacity NaN", [&] { V2Set::setOpacity(*layer, NAN, V2LayerClass::ring); }, true},
        {"opacity NaN again", [&] { V2Set::setOpacity(*layer, NAN, V2LayerClass::ring); }, true},
        {"nothing onto nothing", [&] { V2Set::setContents(*layer, LayerContents(), V2LayerClass::ring); }, false},
        {"image", [&] { V2Set::setContents(*layer, image, V2LayerClass::ring); }, true},
        {"same image", [&] { V2Set::setContentsValue(*layer, LayerContents(image), V2LayerClass::ring); }, false},
        {"equal pixels, other image", [&] { V2Set::setContents(*layer, onePixel(), V2LayerClass::ring); }, true},
        {"absent value", [&] { V2Set::setContentsValue(*layer, std::nullopt, V2LayerClass::ring); }, true},
        {"line width same", [&] { V2Set::setLineWidth(*shape, 1, V2LayerClass::ring); }, false},
        {"line width new", [&] { V2Set::setLineWidth(*shape, 2, V2LayerClass::ring); }, true},
        {"gradient same", [&] { V2Set::setGradientPoints(*gradient, {0.5, 0}, {0.5, 1}, V2LayerClass::ring); }, false},
        {"gradient end only", [&] { V2Set::setGradientPoints(*gradient, {0.5, 0}, {0.5, 0.9}, V2LayerClass::ring); }, true},
    };
    for (const Step& step : steps) {
        const auto before = changes(V2LayerClass::ring);
        const auto callsBefore = calls(V2LayerClass::ring);
        step.write();
        EXPECT_EQ(calls(V2LayerClass::ring), callsBefore + 1) << step.what;
        EXPECT_EQ(changes(V2LayerClass::ring) - before, step.changes ? 1 : 0) << step.what;
    }
    EXPECT_EQ(V2WriteCounters::contentsChanges(), 3);
    EXPECT_EQ(gradient->endPoint(), (Point{0.5, 0.9}));
    EXPECT_TRUE(layer->contents().empty());
}

TEST_F(V2SetTest, PathsCompareByElements) {
    V2Diagnostics::setCounting(true);
    auto shape = ShapeLayer::make();
    const auto triangle = [] { return std::make_shared<const ShapePath>(ShapePath::polyline({{0, 0}, {4, 0}, {0, 3}})); };
    V2Set::setPath(*shape, triangle(), V2LayerClass::ring);  // no current path: always a change
    const ShapePathRef first = shape->path();
    V2Set::setPath(*shape, triangle(), V2LayerClass::ring);  // distinct, element-for-element equal
    EXPECT_EQ(shape->path(), first);                         // not written
    V2Set::setPath(*shape, std::make_shared<const ShapePath>(ShapePath::line({0, 0}, {1, 1})), V2LayerClass::ring);
    EXPECT_EQ(V2WriteCounters::pathChanges(), 2);
    EXPECT_EQ(calls(V2LayerClass::ring), 3);
}

TEST_F(V2SetTest, GuardedWriteLeavesAnEqualValueUntouched) {
    // Guard on: an equal image by identity leaves the layer as it is; guard off: it is rewritten.
    auto layer = Layer::make();
    const ImageRef image = onePixel();
    V2Set::setContents(*layer, image, V2LayerClass::flipbook);
    V2Diagnostics::setCounting(true);
    V2Set::setContents(*layer, image, V2LayerClass::flipbook);
    EXPECT_EQ(V2WriteCounters::contentsChanges(), 0);
    EXPECT_EQ(changes(V2LayerClass::flipbook), 0);
    EXPECT_EQ(calls(V2LayerClass::flipbook), 1);
}

TEST(V2DiscreteKeyframesAnimation, CollapsesRunsAndKeepsTheClosingFrame) {
    const AnimationValue a = 1.0, b = 2.0;
    const auto constant = V2DiscreteKeyframes::discreteAnimation("opacity", {a, a, a, a}, {0, 1, 2, 3}, 3);
    EXPECT_EQ(constant.values.size(), 2u);
    EXPECT_EQ(constant.keyTimes, (std::vector<double>{0, 1}));
    EXPECT_EQ(constant.calculationMode, CalculationMode::discrete);
    EXPECT_EQ(constant.duration, 3);
    EXPECT_EQ(constant.keyPath, "opacity");

    const auto mixed = V2DiscreteKeyframes::discreteAnimation("opacity", {a, b, b, a}, {0, 1, 2, 3}, 3);
    ASSERT_EQ(mixed.values.size(), 3u);
    EXPECT_EQ(std::get<double>(mixed.values[1]), 2.0);
    EXPECT_EQ(mixed.keyTimes, (std::vector<double>{0, 1.0 / 3, 1}));

    // Paths compare by elements, contents by identity.
    const AnimationValue p1 = std::make_shared<const ShapePath>(ShapePath::line({0, 0}, {1, 1}));
    const AnimationValue p2 = std::make_shared<const ShapePath>(ShapePath::line({0, 0}, {1, 1}));
    EXPECT_EQ(V2DiscreteKeyframes::discreteAnimation("path", {p1, p2, p1}, {0, 1, 2}, 2).values.size(), 2u);
    const AnimationValue i1 = LayerContents(onePixel()), i2 = LayerContents(onePixel());
    EXPECT_EQ(V2DiscreteKeyframes::discreteAnimation("contents", {i1, i2, i2}, {0, 1, 2}, 2).values.size(), 3u);

    // The result attaches to a layer and steps.
    auto layer = Layer::make();
    auto animation = mixed;
    animation.repeatCount = KeyframeAnimation::forever;
    layer->addAnimation(animation, "o");
    EXPECT_EQ(layer->presentationState(1.5).opacity, 2.0);

    EXPECT_THROW(V2DiscreteKeyframes::discreteAnimation("opacity", {}, {}, 1), LayerError);
    EXPECT_THROW(V2DiscreteKeyframes::discreteAnimation("opacity", {a}, {0, 1}, 1), LayerError);
}

}  // namespace
}  // namespace zorvik
