#include "platform/layers/layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace zorvik {

namespace {

std::uint64_t nextLayerId() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

std::optional<double> earliest(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

Layer::Layer(LayerKind kind) : id_(nextLayerId()) {
    state_.kind = kind;
}

Layer::~Layer() {
    for (auto& sublayer : sublayers_) sublayer->parent_ = nullptr;
    if (mask_) {
        mask_->parent_ = nullptr;
        mask_->isMask_ = false;
    }
}

LayerRef Layer::make() {
    return LayerRef(new Layer(LayerKind::plain));
}

ShapeLayer::ShapeLayer() : Layer(LayerKind::shape) {}

std::shared_ptr<ShapeLayer> ShapeLayer::make() {
    return std::shared_ptr<ShapeLayer>(new ShapeLayer());
}

GradientLayer::GradientLayer() : Layer(LayerKind::gradient) {}

std::shared_ptr<GradientLayer> GradientLayer::make() {
    return std::shared_ptr<GradientLayer>(new GradientLayer());
}

void Layer::noteChange() {
    for (Layer* l = this; l != nullptr; l = l->parent_) ++l->changeCount_;
}

void Layer::setFrame(const Rect& frame) {
    state_.bounds.width = frame.width;
    state_.bounds.height = frame.height;
    state_.position = {frame.x + state_.anchorPoint.x * frame.width, frame.y + state_.anchorPoint.y * frame.height};
    noteChange();
}

void Layer::setMask(LayerRef mask) {
    if (mask == mask_) return;
    if (mask) {
        if (mask->parent_ != nullptr) throw LayerError("Layer: a mask cannot be in a tree or mask another layer");
        if (mask->isAncestorOrSelf(this) || isAncestorOrSelf(mask.get()))
            throw LayerError("Layer: a layer cannot mask itself or its own tree");
    }
    if (mask_) {
        mask_->parent_ = nullptr;
        mask_->isMask_ = false;
    }
    mask_ = std::move(mask);
    if (mask_) {
        mask_->parent_ = this;
        mask_->isMask_ = true;
    }
    noteChange();
}

LayerRef Layer::superlayer() const {
    if (parent_ == nullptr || isMask_) return nullptr;
    return parent_->shared_from_this();
}

bool Layer::isAncestorOrSelf(const Layer* layer) const {
    // Is `this` the given layer or one of its ancestors?
    for (const Layer* l = layer; l != nullptr; l = l->parent_)
        if (l == this) return true;
    return false;
}

std::size_t Layer::indexOf(const Layer* layer) const {
    for (std::size_t i = 0; i < sublayers_.size(); ++i)
        if (sublayers_[i].get() == layer) return i;
    return sublayers_.size();
}

void Layer::adopt(const LayerRef& layer) {
    if (!layer) throw LayerError("Layer: no sublayer given");
    if (layer->isAncestorOrSelf(this)) throw LayerError("Layer: a layer cannot contain itself or its ancestor");
    if (layer->isMask_) throw LayerError("Layer: a mask cannot be added to a tree");
    layer->removeFromSuperlayer();
}

void Layer::addSublayer(LayerRef layer) {
    insertSublayer(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(LayerRef layer, std::size_t index) {
    LayerRef keep = layer;  // removing it from its old parent must not release it
    adopt(keep);
    index = std::min(index, sublayers_.size());
    keep->parent_ = this;
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(keep));
    noteChange();
}

void Layer::insertSublayerBelow(LayerRef layer, const Layer* sibling) {
    LayerRef keep = layer;
    adopt(keep);
    std::size_t index = indexOf(sibling);
    insertSublayer(std::move(keep), index == sublayers_.size() ? 0 : index);
}

void Layer::insertSublayerAbove(LayerRef layer, const Layer* sibling) {
    LayerRef keep = layer;
    adopt(keep);
    std::size_t index = indexOf(sibling);
    insertSublayer(std::move(keep), index == sublayers_.size() ? sublayers_.size() : index + 1);
}

void Layer::removeFromSuperlayer() {
    if (parent_ == nullptr || isMask_) return;
    Layer* parent = parent_;
    std::size_t index = parent->indexOf(this);
    parent_ = nullptr;
    if (index < parent->sublayers_.size()) {
        LayerRef self = std::move(parent->sublayers_[index]);  // released after the erase
        parent->sublayers_.erase(parent->sublayers_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    parent->noteChange();
}

double Layer::convertTime(double t, const Layer* from) const {
    double global = t;
    if (from != nullptr) {
        if (auto host = from->hostTimeFor(t)) global = *host;
    }
    double parentTime = parent_ != nullptr ? parent_->convertTime(global) : global;
    return (parentTime - beginTime_) * speed_ + timeOffset_;
}

std::optional<double> Layer::hostTimeFor(double localTime) const {
    double t = localTime;
    for (const Layer* l = this; l != nullptr; l = l->parent_) {
        if (l->speed_ == 0) return std::nullopt;
        t = (t - l->timeOffset_) / l->speed_ + l->beginTime_;
    }
    return t;
}

Transform3D Layer::transformToTarget() const {
    Transform3D m = layerToSuperlayer(state_);
    if (parent_ == nullptr) return m;
    // A mask lives in its owner's own coordinates, outside the owner's sublayer mapping.
    if (!isMask_) m = Transform3D::concat(m, sublayersToLayer(parent_->state_));
    return Transform3D::concat(m, parent_->transformToTarget());
}

Point Layer::convertPoint(Point p, const Layer* from) const {
    Point target = from ? from->transformToTarget().apply(p) : p;
    Transform3D inverse;
    if (!transformToTarget().invert(inverse)) return target;
    return inverse.apply(target);
}

Point Layer::convertPointTo(Point p, const Layer* to) const {
    Point target = transformToTarget().apply(p);
    if (to == nullptr) return target;
    Transform3D inverse;
    if (!to->transformToTarget().invert(inverse)) return target;
    return inverse.apply(target);
}

Rect Layer::convertRect(const Rect& r, const Layer* from) const {
    return mappedBoundingBox(r, [&](Point p) { return convertPoint(p, from); });
}

Rect Layer::convertRectTo(const Rect& r, const Layer* to) const {
    return mappedBoundingBox(r, [&](Point p) { return convertPointTo(p, to); });
}

void Layer::addAnimation(KeyframeAnimation animation, const std::string& key) {
    AttachedAnimation attached(std::move(animation));  // validates before anything changes
    removeAnimation(key);
    animations_.push_back({key, std::move(attached)});
    noteChange();
}

void Layer::removeAnimation(const std::string& key) {
    if (std::erase_if(animations_, [&](const AnimationEntry& e) { return e.key == key; }) > 0) noteChange();
}

void Layer::removeAllAnimations() {
    if (animations_.empty()) return;
    animations_.clear();
    noteChange();
}

const KeyframeAnimation* Layer::animation(const std::string& key) const {
    for (const auto& entry : animations_)
        if (entry.key == key) return &entry.animation.animation();
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    keys.reserve(animations_.size());
    for (const auto& entry : animations_) keys.push_back(entry.key);
    return keys;
}

void Layer::presentAtLocalTime(double localTime, LayerState& out) const {
    out = state_;
    for (const auto& entry : animations_) entry.animation.apply(out, localTime);
}

LayerState Layer::presentationState(double hostTime) const {
    LayerState state;
    presentAtLocalTime(convertTime(hostTime), state);
    return state;
}

std::optional<double> Layer::nextAnimationChange(double hostTime) const {
    return nextChange(hostTime, false);
}

std::optional<double> Layer::nextChange(double hostTime, bool paced) const {
    if (animations_.empty()) return std::nullopt;
    double local = convertTime(hostTime);
    if (!hostTimeFor(local)) return std::nullopt;  // the layer's clock stands still
    std::optional<double> next;
    for (const auto& entry : animations_) {
        auto change = entry.animation.nextChange(local);
        if (!change) continue;
        if (*change <= local) {
            double rate = entry.animation.animation().preferredFrameRateRange.preferred;
            if (!paced || !(rate > 0)) return hostTime;
            // The next tick of the animation's own rate: a host ticking faster draws it no more
            // often than the animation asks.
            next = earliest(next, (std::floor(hostTime * rate + 1e-6) + 1) / rate);
            continue;
        }
        auto host = hostTimeFor(*change);
        // A hair later, so the time handed back is surely on the new value's side.
        if (host) next = earliest(next, std::max(*host + 1e-9, hostTime));
    }
    return next;
}

std::optional<double> Layer::nextChangeInTree(double hostTime) const {
    return nextChangeIn(hostTime, false);
}

std::optional<double> Layer::nextPacedChangeInTree(double hostTime) const {
    return nextChangeIn(hostTime, true);
}

std::optional<double> Layer::nextChangeIn(double hostTime, bool paced) const {
    if (state_.hidden) return std::nullopt;
    std::optional<double> next = nextChange(hostTime, paced);
    if (mask_) next = earliest(next, mask_->nextChangeIn(hostTime, paced));
    for (const auto& sublayer : sublayers_) {
        if (next && *next <= hostTime) break;
        next = earliest(next, sublayer->nextChangeIn(hostTime, paced));
    }
    return next;
}

}  // namespace zorvik
