/*
 * Builds a seeded random tree of plain, image, shape and gradient layers under a W×H host, then
 * edits it a few properties at a time so compositor tests can render the same tree in different
 * ways and compare. The constructor fills images_ and calls addRandomLayer until 6 to 19 layers
 * sit under root_. mutate then picks layers from all_ and applies one to three of 22 kinds of
 * edit. Every random choice comes from the single rng_, so one seed with the same sequence of
 * mutate calls gives the same scene.
 */
#pragma once

// Random layer trees for the compositors' property tests: layers of every kind (solid, image,
// shape, gradient) with transforms, masks, groups, opacity, clips and blend modes, edited a few
// properties at a time.

#include <cmath>
#include <random>
#include <vector>

#include "layers_test_support.h"

namespace zorvik::layertest {

class RandomScene {
public:
    // Size of the host layer in points. New layers are positioned inside it, and position edits
    // may reach 10 points beyond each edge.
    static constexpr int W = 96, H = 72;

    explicit RandomScene(unsigned seed) : rng_(seed) {
        // The images that contents edits draw from: a 2×2 of solid colours, a 3×1 with one fully
        // transparent and one half-transparent pixel, and a 1×1 tagged Display P3. Contents
        // therefore vary in size, alpha and colour space.
        images_ = {makeImage(2, 2, {red, green, blue, white}),
                   makeImage(3, 1, {Pixel{255, 255, 0, 255}, Pixel{0, 0, 0, 0}, Pixel{0, 255, 255, 128}}),
                   makeImage(1, 1, {Pixel{200, 120, 60, 255}}, ColorSpace::displayP3())};
        root_ = makeHost(W, H);
        // The root is in all_ too, so pick() can return it; the edits that would detach or
        // reparent it check for it first.
        all_.push_back(root_);
        // Between 6 and 19 layers: 6 plus a value from 0 to 13.
        int count = 6 + static_cast<int>(rng_() % 14);
        for (int i = 0; i < count; ++i) addRandomLayer();
    }

    const Layer& root() const { return *root_; }

    // One to three random edits: properties, structure, masks, animations.
    void mutate(double time) {
        // One to three edits per call, each on a layer picked afresh.
        int edits = 1 + static_cast<int>(rng_() % 3);
        for (int i = 0; i < edits; ++i) {
            LayerRef layer = pick();
            // Each of the 22 cases is equally likely. The case numbers are only labels, so their
            // order in the switch does not matter.
            unsigned edit = static_cast<unsigned>(rng_() % 22);
            switch (edit) {
                case 0: layer->setPosition({uniform(-10, W + 10), uniform(-10, H + 10)}); break;
                case 1: layer->setBounds({0, 0, uniform(0, 40), uniform(0, 40)}); break;
                case 2: layer->setTransform(randomTransform()); break;
                case 3: layer->setOpacity(rng_() % 4 == 0 ? 1 : uniform(0, 1)); break;
                // A hidden layer always becomes visible again; a visible one is hidden one time in
                // three.
                case 4: layer->setHidden(!layer->isHidden() && rng_() % 3 == 0); break;
                case 5: layer->setBackgroundColor(randomColor()); break;
                case 6: layer->setMasksToBounds(!layer->masksToBounds()); break;
                case 7: layer->setAllowsGroupOpacity(!layer->allowsGroupOpacity()); break;
                // Any of the first three filter values, including 0, which addRandomLayer never
                // sets.
                case 8: layer->setCompositingFilter(static_cast<CompositingFilter>(rng_() % 3)); break;
                case 9: setRandomContents(*layer); break;
                case 10: addRandomLayer(); break;
                case 11:
                    // Moving the root would detach the whole tree, and putting a layer under
                    // itself or a descendant would make a cycle. The index ranges over 0..size, so
                    // the end of the list is a possible place, and the new parent may be the
                    // current one.
                    if (layer != root_) {
                        LayerRef parent = pick();
                        if (!layer->isAncestorOrSelfOf(parent.get()))
                            parent->insertSublayer(layer, rng_() % (parent->sublayers().size() + 1));
                    }
                    break;
                case 12:
                    // A removed layer stays in all_, so later edits may change it while it is
                    // detached, and case 11 can put it back.
                    if (layer != root_) layer->removeFromSuperlayer();
                    break;
                case 13: animate(*layer, time); break;
                case 15:  // a mask comes or goes
                    // Masks made by randomMask are never in all_, so they are never edited
                    // themselves.
                    if (layer->mask()) layer->setMask(nullptr);
                    else if (layer != root_) layer->setMask(randomMask());
                    break;
                case 14:  // the same parent, another place among the siblings
                    // Only for attached layers. The layer is itself one of parent's sublayers, so
                    // size is at least 1 and the index falls in 0..size-1.
                    if (LayerRef parent = layer->superlayer())
                        parent->insertSublayer(layer, rng_() % parent->sublayers().size());
                    break;
                case 16: layer->setAnchorPoint({uniform(0, 1), uniform(0, 1)}); break;
                case 17: layer->setSublayerTransform(randomTransform()); break;
                case 18: layer->setGeometryFlipped(!layer->isGeometryFlipped()); break;
                case 19: changeOwnDrawing(*layer); break;
                case 20:
                    layer->setMagnificationFilter(rng_() % 2 ? ScalingFilter::nearest : ScalingFilter::linear);
                    break;
                case 21: layer->setOpaque(!layer->isOpaque()); break;
            }
        }
    }

private:
    // Draws from [lo, hi) with a fresh distribution each call; all state lives in rng_.
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

    // Uniform over every layer ever made, including root_ and layers since removed from the tree.
    LayerRef pick() { return all_[rng_() % all_.size()]; }

    Color randomColor() {
        // One colour in four is fully clear. Of the rest, half are opaque and half have alpha in
        // [0.2, 1).
        if (rng_() % 4 == 0) return Color::clear();
        return Color::sRGB(uniform(0, 1), uniform(0, 1), uniform(0, 1), rng_() % 2 ? 1 : uniform(0.2, 1));
    }

    Transform3D randomTransform() {
        // The four cases: identity, a rotation anywhere on the circle, an unequal scale of 0.5–2,
        // or a small rotation of at most 1 radian scaled by ±1 on x, which mirrors it half the
        // time.
        switch (rng_() % 4) {
            case 0: return {};
            case 1: return Transform3D::rotation(uniform(-M_PI, M_PI));
            case 2: return Transform3D::scale(uniform(0.5, 2), uniform(0.5, 2));
            default: return Transform3D::rotation(uniform(-1, 1)).scaled(rng_() % 2 ? -1 : 1, uniform(0.5, 1.5));
        }
    }

    void setRandomContents(Layer& layer) {
        // One time in three the contents are cleared, and the gravity is left as it was.
        if (rng_() % 3 == 0) {
            layer.setContents({});
            return;
        }
        layer.setContents(images_[rng_() % images_.size()]);
        layer.setContentsGravity(rng_() % 2 ? ContentsGravity::resize : ContentsGravity::resizeAspectFill);
    }

    // A shape's path, line width or cap; a gradient's colours or axis.
    void changeOwnDrawing(Layer& layer) {
        // Shapes and gradients change their own drawing. Every other layer falls through to a
        // gravity change, so the edit still does something.
        if (auto* shape = dynamic_cast<ShapeLayer*>(&layer)) {
            switch (rng_() % 3) {
                case 0: shape->setPath(randomPath()); break;
                case 1: shape->setLineWidth(uniform(0.5, 6)); break;
                default: shape->setLineCap(rng_() % 2 ? LineCap::round : LineCap::butt); break;
            }
        } else if (auto* gradient = dynamic_cast<GradientLayer*>(&layer)) {
            if (rng_() % 2) gradient->setColors(randomColor(), randomColor());
            else gradient->setEndPoint({uniform(0, 1), uniform(0, 1)});
        } else {
            layer.setContentsGravity(rng_() % 2 ? ContentsGravity::resize : ContentsGravity::resizeAspectFill);
        }
    }

    ShapePath randomPath() {
        // The ellipse's box starts left of and above the origin. The polyline starts at the
        // origin, with two more points within ±20.
        return rng_() % 2 ? ShapePath::ellipse({-uniform(2, 15), -uniform(2, 10), uniform(4, 30), uniform(4, 20)})
                          : ShapePath::polyline({{0, 0}, {uniform(-20, 20), uniform(-20, 20)},
                                                 {uniform(-20, 20), uniform(-20, 20)}});
    }

    void animate(Layer& layer, double time) {
        KeyframeAnimation a;
        // Each animation loops forever with a period of 0.5–3 seconds. It starts at the given
        // time, converted into this layer's local time.
        a.duration = uniform(0.5, 3);
        a.repeatCount = KeyframeAnimation::forever;
        a.beginTime = layer.convertTime(time);
        // Opacity and contents are set to discrete steps; bounds, position and rotation (the
        // default case) keep the animation's own calculation mode.
        switch (rng_() % 5) {
            case 3:
                a.keyPath = "bounds";
                a.values = {Rect{0, 0, uniform(0, 30), uniform(0, 30)}, Rect{0, 0, uniform(0, 30), uniform(0, 30)}};
                break;
            case 4:
                a.keyPath = "contents";
                // Steps through the first two shared images and then no contents at all.
                a.values = {LayerContents(images_[0]), LayerContents(images_[1]), LayerContents()};
                a.calculationMode = CalculationMode::discrete;
                break;
            case 0:
                a.keyPath = "opacity";
                a.values = {uniform(0, 1), uniform(0, 1), uniform(0, 1)};
                a.calculationMode = CalculationMode::discrete;
                break;
            case 1:
                a.keyPath = "position";
                a.values = {Point{uniform(0, W), uniform(0, H)}, Point{uniform(0, W), uniform(0, H)}};
                break;
            default:
                a.keyPath = "transform.rotation.z";
                a.values = {0.0, uniform(-3, 3)};
                break;
        }
        // Added with its key path as the key.
        layer.addAnimation(a, a.keyPath);
    }

    LayerRef randomMask() {
        // The colours share white but fall from alpha 1 to alpha 0, so the mask fades what it
        // covers along the gradient.
        auto mask = GradientLayer::make();
        mask->setFrame({uniform(-5, 10), uniform(-5, 10), uniform(5, 40), uniform(5, 40)});
        mask->setColors(Color::gray(1, 1), Color::gray(1, 0));
        return mask;
    }

    void addRandomLayer() {
        LayerRef layer;
        // Kind 0 makes a shape and kind 1 a gradient. Kind 2 makes a plain layer with image
        // contents. Kinds 3, 4 and 5 make plain layers, and kind 3 gets the larger size below.
        int kind = static_cast<int>(rng_() % 6);
        if (kind == 0) {
            auto shape = ShapeLayer::make();
            shape->setPath(randomPath());
            shape->setFillColor(rng_() % 2 ? randomColor() : Color::clear());
            shape->setStrokeColor(randomColor());
            shape->setLineWidth(uniform(0.5, 5));
            shape->setLineCap(rng_() % 2 ? LineCap::round : LineCap::butt);
            layer = shape;
        } else if (kind == 1) {
            auto gradient = GradientLayer::make();
            gradient->setColors(randomColor(), randomColor());
            gradient->setStartPoint({uniform(0, 1), uniform(0, 1)});
            layer = gradient;
        } else {
            layer = Layer::make();
            if (kind == 2) setRandomContents(*layer);
        }
        // Some large layers, so that opaque ones hide others.
        double side = kind == 3 ? 90 : 40;
        // Bounds can be zero-sized, since uniform starts at 0. A kind-3 layer can reach 90×90,
        // which covers nearly all of the 96×72 host.
        layer->setBounds({0, 0, uniform(0, side), uniform(0, side)});
        layer->setPosition({uniform(0, W), uniform(0, H)});
        layer->setAnchorPoint({uniform(0, 1), uniform(0, 1)});
        layer->setBackgroundColor(randomColor());
        if (rng_() % 4 == 0) layer->setTransform(randomTransform());
        if (rng_() % 5 == 0) layer->setOpacity(uniform(0.2, 1));
        if (rng_() % 5 == 0) layer->setMasksToBounds(true);
        if (rng_() % 6 == 0) layer->setAllowsGroupOpacity(true);
        // Only filter values 1 and 2 here, never 0.
        if (rng_() % 8 == 0) layer->setCompositingFilter(static_cast<CompositingFilter>(1 + rng_() % 2));
        if (rng_() % 7 == 0) layer->setMask(randomMask());
        if (rng_() % 4 == 0) layer->setOpaque(true);  // covers what lies under it
        // The parent can be any known layer, even a detached one; a layer added there starts
        // outside the rendered tree.
        LayerRef parent = pick();
        parent->insertSublayer(layer, rng_() % (parent->sublayers().size() + 1));
        all_.push_back(layer);
    }

    // The only source of randomness, seeded once in the constructor.
    std::mt19937 rng_;
    std::vector<ImageRef> images_;
    LayerRef root_;
    // Every layer made, in order of creation, starting with root_; nothing is ever removed from
    // it.
    std::vector<LayerRef> all_;
};

}  // namespace zorvik::layertest
