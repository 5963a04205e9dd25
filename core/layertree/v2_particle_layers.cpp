#include "core/layertree/v2_particle_layers.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/constants.h"
#include "base/number_text.h"
#include "core/layertree/srgb_color.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_set.h"
#include "core/package/motion_error.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_random.h"

namespace zorvik::V2Particles {

namespace {

std::shared_ptr<ShapeLayer> shape(Layer& particle, ShapePath path) {
    auto layer = ShapeLayer::make();
    layer->setBounds({});
    layer->setPosition({0, 0});
    layer->setPath(std::move(path));
    layer->setFillColor(LayerColor::clear());
    layer->setStrokeColor(LayerColor::clear());
    particle.addSublayer(layer);
    return layer;
}

void filled(Layer& particle, ShapePath path, double packed, double alpha) {
    shape(particle, std::move(path))->setFillColor(sRGBColor(packed, alpha));
}

std::shared_ptr<ShapeLayer> stroked(Layer& particle, ShapePath path, double packed, double alpha, double width) {
    auto layer = shape(particle, std::move(path));
    layer->setStrokeColor(sRGBColor(packed, alpha));
    layer->setLineWidth(width);
    layer->setLineCap(LineCap::round);
    return layer;
}

ShapePath circle(double radius) { return ShapePath::ellipse({-radius, -radius, 2 * radius, 2 * radius}); }

// The shape sublayers of a particle drawn without a mark; the stroke layer of "STEAM".
std::shared_ptr<ShapeLayer> makeShapes(Layer& particle, std::string_view kind, double s, double packed) {
    if (kind == "PETAL") {
        ShapePath path;
        path.moveTo({-s, 0}).cubicTo({-0.2 * s, -s}, {s, -0.4 * s}, {s, 0.15 * s}).cubicTo({0.3 * s, 0.8 * s}, {-0.7 * s, s}, {-s, 0});
        filled(particle, std::move(path), packed, 1);
    } else if (kind == "SNOW") {
        filled(particle, circle(0.5 * s), packed, 1);
    } else if (kind == "STAR") {
        filled(particle, circle(3 * s), packed, 0.125);
        filled(particle, circle(1.6 * s), packed, 1.0 / 3);
        filled(particle, circle(0.45 * s), packed, 1);
    } else if (kind == "EMBER") {
        filled(particle, ShapePath::ellipse({-0.35 * s, -s, 0.7 * s, 2 * s}), packed, 1);
    } else if (kind == "RAIN") {
        stroked(particle, ShapePath::line({0, -3 * s}, {-0.5 * s, 3 * s}), packed, 1, std::max(0.15 * s, 0.5));
    } else if (kind == "STEAM") {
        ShapePath path;
        path.moveTo({0, 0}).cubicTo({-3 * s, -3 * s}, {3 * s, -6 * s}, {0, -10 * s});
        return stroked(particle, std::move(path), packed, 0.5, s);
    } else if (kind == "SEED") {
        ShapePath path;
        path.moveTo({0, 0}).lineTo({0.8 * s, 2.8 * s});
        for (const double degrees : {-180.0, -135.0, -90.0, -45.0, 0.0})
            path.moveTo({0, 0}).lineTo({s * std::cos(degrees * pi / 180), s * std::sin(degrees * pi / 180)});
        stroked(particle, std::move(path), packed, 1, std::max(0.1 * s, 0.7));
    }
    return nullptr;
}

// The backing scale at which every mark of the entry fits the side limit and, together, the
// memory budget: the display's scale when they fit, else one lower scale for all of them.
double markScale(const SceneNode& node, const std::vector<MarkMetrics>& metrics, double scale) {
    double k = scale;
    for (const MarkMetrics& m : metrics) {
        const double radius = (node.member("kind").stringValue() == "SNOW" ? 0.8 : 3.0) * m.size;
        const double side = std::max(2 * radius + 2, 2 * (radius + m.stretch / 2) + 2);
        if (side * k > markSideLimit) k = markSideLimit / side;
    }
    return markBudgetScale(node, metrics, k);
}

struct Built {
    LayerSet set;
    std::vector<double> values;
    bool isV2 = false;
};

Built build(const SceneNode& node, const V2Motion& motion, Layer& parent, V2SceneResources* resources, double scale) {
    const SceneNode kindNode = node.member("kind");
    const std::string& kind = kindNode.stringValue();
    if (!isParticleKind(kind)) throw MotionError::unsupported();
    Built out;
    out.isV2 = motion.isV2();
    LayerSet& set = out.set;
    set.region = motion.regionRect(node.member("region"));
    auto container = Layer::make();
    container->setFrame(set.region);
    container->setMasksToBounds(true);
    parent.addSublayer(container);

    const int count = V2Random::entryCount(node, countLimit);
    out.values = V2Random::sequence(V2Random::entrySeed(node), 5 * count);
    const bool marks = usesMarks(node, out.isV2);
    const double density = motion.pointsPerDp();
    const double packed = node.number("color", 0);

    std::vector<MarkMetrics> metrics;
    double backing = scale;
    if (marks) {
        for (int i = 0; i < count; ++i)
            metrics.push_back(markMetrics(node, i, out.values, motion.loopSeconds(), set.region, density));
        backing = markScale(node, metrics, scale);
    }
    for (int i = 0; i < count; ++i) {
        const double s = node.number("sizeDp", 0) * density * (0.5 + 0.75 * out.values[5 * i + 1]);
        auto layer = Layer::make();
        layer->setName("particle");
        container->addSublayer(layer);
        set.layers.push_back(layer);
        set.sizes.push_back(s);
        if (marks) {
            const MarkMetrics& m = metrics[static_cast<std::size_t>(i)];
            const std::string key = "mark:" + kind + ":" + numberText(packed) + ":" + numberText(m.size) + ":" +
                                    numberText(m.stretch) + ":" + numberText(backing);
            const ImageRef mark = V2SceneResources::image(resources, key, [&] {
                ImageRef made = markImage(node, m.size, m.stretch, backing);
                if (!made) throw MotionError::exportFailed();
                return made;
            });
            layer->setContents(mark);
            layer->setContentsScale(backing);
            layer->setBounds({0, 0, mark->width() / backing, mark->height() / backing});
            set.strokeLayers.push_back(nullptr);
        } else {
            layer->setBounds({});
            set.strokeLayers.push_back(makeShapes(*layer, kind, s, packed));
        }
    }
    return out;
}

// A rotation about z by the pose's angle, then scaled in the layer's own axes, written out:
// most particles never turn, and their tick needs no sine, cosine or matrix product.
Transform3D poseTransform(const Pose& pose) {
    const double c = pose.angle == 0 ? 1 : std::cos(pose.angle), s = pose.angle == 0 ? 0 : std::sin(pose.angle);
    Transform3D t;
    t.m11 = pose.scaleX * c;
    t.m12 = pose.scaleX * s;
    t.m21 = -pose.scaleY * s;
    t.m22 = pose.scaleY * c;
    return t;
}

}  // namespace

SceneFacts sceneFacts(const V2Motion& motion) {
    return {motion.artworkRect(), motion.pointsPerDp(), motion.loopSeconds(), motion.isV2()};
}

Pose pose(const SceneNode& node, int index, double time, const V2Motion& motion) {
    return pose(node, index, time, sceneFacts(motion));
}

MarkMetrics markMetrics(const SceneNode& node, int index, std::span<const double> values, double loop,
                        const Rect& region, double density) {
    const double* r = &values[5 * static_cast<std::size_t>(index)];
    const double s = node.number("sizeDp", 0) * density * (0.5 + 0.75 * r[1]);
    const double g = loop / node.number("cyclesPerLoop", 1);
    const double h = region.height;
    double stretch = 0;
    if (node.member("kind").stringValue() == "SNOW")
        stretch = std::min(2.4 * s, (0.6 + 0.4 * r[1]) * 0.5 * std::max(0.0, h - 1.6 * s) / g / 24);
    else
        stretch = std::min(3 * s, 0.5 * std::max(0.0, h - 6 * s) * (0.6 + 0.4 * r[4]) / (g * (0.5 + 0.4 * r[2])) / 24);
    return {s, stretch, 24, 0.5};
}

double markBudgetScale(const SceneNode& node, std::span<const MarkMetrics> metrics, double scale) {
    double k = scale;
    for (int round = 0; round < 16; ++round) {
        double bytes = 0;
        for (const MarkMetrics& m : metrics) {
            const Size pixels = markPixelSize(node, m.size, m.stretch, k);
            bytes += pixels.width * pixels.height * 4;
        }
        if (bytes <= markBudgetBytes) break;
        k *= std::sqrt(markBudgetBytes / bytes) * 0.98;
    }
    return k;
}

LayerSet makeLayers(const SceneNode& node, const V2Motion& motion, Layer& parent, V2SceneResources* resources,
                    double scale) {
    return build(node, motion, parent, resources, scale).set;
}

LivingUpdate livingLayers(const SceneNode& node, const V2Motion& motion, Layer& parent, V2SceneResources* resources,
                          double scale) {
    Built built = build(node, motion, parent, resources, scale);
    const double loop = motion.loopSeconds(), density = motion.pointsPerDp();
    std::optional<Prepared> prepared;
    if (V2Diagnostics::particlePrecompute())
        prepared = Prepared::make(node, static_cast<int>(built.set.layers.size()), built.values, built.isV2, loop,
                                  built.set.region, density);
    return [set = std::move(built.set), values = std::move(built.values), isV2 = built.isV2, prepared = std::move(prepared),
            node, loop, density](double time, bool force) {
        const Point origin = set.region.origin();
        for (std::size_t i = 0; i < set.layers.size(); ++i) {
            const int index = static_cast<int>(i);
            const Pose p = prepared ? prepared->pose(index, time)
                                    : pose(node, index, values, isV2, time, loop, set.region, density);
            Layer& layer = *set.layers[i];
            const auto opacity = static_cast<float>(p.alpha);
            // An invisible particle that already shows nothing costs one read and no writes.
            if (V2Diagnostics::guards() && !force && opacity == 0 && layer.opacity() == 0) continue;
            V2Set::setPosition(layer, {p.position.x - origin.x, p.position.y - origin.y}, V2LayerClass::particle);
            V2Set::setOpacity(layer, opacity, V2LayerClass::particle);
            V2Set::setTransform(layer, poseTransform(p), V2LayerClass::particle);
            if (set.strokeLayers[i])
                V2Set::setLineWidth(*set.strokeLayers[i], set.sizes[i] * p.strokeScale, V2LayerClass::particle);
        }
    };
}

void animations(const SceneNode& node, const V2Motion& motion, Layer& parent, double beginTime, double scale) {
    const Built built = build(node, motion, parent, nullptr, scale);
    const LayerSet& set = built.set;
    const double loop = motion.loopSeconds(), density = motion.pointsPerDp();
    const double g = loop / node.number("cyclesPerLoop", 1);
    const bool petal = node.member("kind").stringValue() == "PETAL";
    const bool scalesY = built.isV2 && node.member("kind").stringValue() == "EMBER";
    constexpr int keys = 120;
    std::vector<double> keyTimes;
    for (int k = 0; k <= keys; ++k) keyTimes.push_back(static_cast<double>(k) / keys);

    for (std::size_t i = 0; i < set.layers.size(); ++i) {
        const int index = static_cast<int>(i);
        const double r0 = built.values[5 * i], r2 = built.values[5 * i + 2];
        std::vector<AnimationValue> position, opacity, rotation, scaleX, scaleY, lineWidth;
        for (int k = 0; k <= keys; ++k) {
            // Key k sits at progress k / 120 of the pass exactly: the first key at its start and
            // the last at its end, so the wrap falls between them; the periodic terms follow
            // the sample time.
            const double t = g * k / keys - g * r0;
            const Pose p = pose(node, index, built.values, built.isV2, t, loop, set.region, density,
                                static_cast<double>(k) / keys);
            position.emplace_back(Point{p.position.x - set.region.x, p.position.y - set.region.y});
            opacity.emplace_back(p.alpha);
            rotation.emplace_back(petal ? 2 * pi * (r2 + t / g) : p.angle);
            scaleX.emplace_back(p.scaleX);
            scaleY.emplace_back(p.scaleY);
            lineWidth.emplace_back(set.sizes[i] * p.strokeScale);
        }
        const auto add = [&](Layer& layer, const char* keyPath, std::vector<AnimationValue> values) {
            KeyframeAnimation animation;
            animation.keyPath = keyPath;
            animation.values = std::move(values);
            animation.keyTimes = keyTimes;
            animation.calculationMode = CalculationMode::linear;
            animation.duration = g;
            animation.repeatCount = KeyframeAnimation::forever;
            animation.preferredFrameRateRange = {12, 30, 30};
            animation.beginTime = layer.convertTime(beginTime, nullptr);
            animation.timeOffset = g * r0;
            layer.addAnimation(std::move(animation), keyPath);
        };
        Layer& layer = *set.layers[i];
        add(layer, "position", std::move(position));
        add(layer, "opacity", std::move(opacity));
        add(layer, "transform.rotation.z", std::move(rotation));
        add(layer, "transform.scale.x", std::move(scaleX));
        if (scalesY) add(layer, "transform.scale.y", std::move(scaleY));
        if (set.strokeLayers[i]) add(*set.strokeLayers[i], "lineWidth", std::move(lineWidth));
    }
}

}  // namespace zorvik::V2Particles
