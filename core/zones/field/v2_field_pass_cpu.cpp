#include "core/zones/field/v2_field_pass_cpu.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/fields/v2_field_cpu.h"
#include "core/fields/v2_field_resolve.h"

namespace zorvik {

namespace {

int targetSide(double scale, double length) { return std::max(1, static_cast<int>(std::ceil(scale * length))); }

// A block of texels of a target in storage each thread keeps between frames: a frame's targets
// are megabytes, which fresh allocations would fault in page by page every frame. The styles
// write every texel of a block, so the storage is never cleared.
struct OwnedTexels {
    FieldTexels texels;

    OwnedTexels(std::vector<float>& storage, const PixelRect& block, int width, int height) {
        const auto floats = static_cast<std::size_t>(block.area()) * 4;
        if (storage.size() < floats) storage.resize(floats);
        texels = {storage.data(), static_cast<std::size_t>(block.width()) * 4, block.x0, block.y0, block.x1, block.y1,
                  width, height};
    }
};

std::vector<float>& threadFormsStorage() {
    thread_local std::vector<float> storage;
    return storage;
}

std::vector<float>& threadExtraStorage() {
    thread_local std::vector<float> storage;
    return storage;
}

}  // namespace

V2FieldCpuPass::V2FieldCpuPass(std::shared_ptr<const V2FieldModel> model) : model_(std::move(model)) {
    const V2FieldModel& m = *model_;
    const V2FieldStyle* style = m.spec.style;
    if (!style || !style->cpu) throw std::invalid_argument("field style without a CPU form");
    formsWidth_ = targetSide(m.renderScale, m.box.width);
    formsHeight_ = targetSide(m.renderScale, m.box.height);
    if (style->extraPass) {
        extraWidth_ = targetSide(m.renderScale * style->extraPass->scale, m.box.width);
        extraHeight_ = targetSide(m.renderScale * style->extraPass->scale, m.box.height);
    }
    if (m.finish == V2FieldFinish::direct) {
        outWidth_ = formsWidth_;
        outHeight_ = formsHeight_;
    } else {
        outWidth_ = std::max(1, static_cast<int>(m.box.width));
        outHeight_ = std::max(1, static_cast<int>(m.box.height));
    }
    // A mask or painting of another size than the output cannot be read texel for texel.
    if (m.hasMask() && m.maskCoverage.size() == static_cast<std::size_t>(outWidth_) * outHeight_)
        mask_ = m.maskCoverage.data();
    if (m.paintingPixels && m.paintingPixels->width() == outWidth_ && m.paintingPixels->height() == outHeight_)
        painting_ = m.paintingPixels.get();
    // Fresh memory is left untouched until a row is resolved: a row never reached costs nothing.
    if (painting_ && m.spec.composite != V2FieldComposite::opaque && !style->cpu->finish) {
        clear_.reset(new std::uint32_t[static_cast<std::size_t>(outWidth_) * static_cast<std::size_t>(outHeight_)]);
        clearRows_ = std::make_unique<std::once_flag[]>(static_cast<std::size_t>(outHeight_));
    }
}

FieldUniforms V2FieldCpuPass::uniforms(double time) const {
    return uniformsAtPhase(V2FieldCommon::phase(time, model_->spec.period));
}

FieldUniforms V2FieldCpuPass::uniformsAtPhase(float phase) const {
    const V2FieldModel& m = *model_;
    return fieldUniformsAtPhase(m.spec, m.box, m.domain, m.color, m.finish, mask_ != nullptr, phase);
}

void V2FieldCpuPass::render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride,
                            PixelRect rect) {
    if (!std::isfinite(inputs.time)) return;
    render(uniforms(inputs.time), out, stride, rect);
}

void V2FieldCpuPass::render(const FieldUniforms& uniforms, std::span<std::uint32_t> out, int stride,
                            PixelRect rect) const {
    rect = rect.intersected({0, 0, outWidth_, outHeight_});
    if (rect.isEmpty() || stride < rect.x1) return;
    if (out.size() < static_cast<std::size_t>(rect.y1 - 1) * static_cast<std::size_t>(stride) + rect.x1) return;
    const FieldCpuFrame frame(uniforms, model_->spec.parameters, *model_->spec.style, formsWidth_, formsHeight_,
                              extraWidth_, extraHeight_);
    // Bands of rows, so the forms a band reads are still in the cache when the finish reads them,
    // and the forms scratch each render thread keeps is small: forms rows of up to 256 KiB (16
    // bytes a texel), and at least 64 output rows. A band redraws the one or two forms rows it
    // shares with the next, and a style works out the terms its columns share afresh for each:
    // shorter bands cost more. An extra pass reads forms rows beyond its band, which each band
    // draws again: taller bands keep that small. The bands of a rectangle are of even height, so
    // no short band is left at its end.
    const int formsRows = std::max(1, (256 << 10) / (16 * formsWidth_));
    const int most = model_->spec.style->cpu->extra ? 512 : std::max(64, formsRows * outHeight_ / formsHeight_);
    const int bands = (rect.height() + most - 1) / most;
    for (int i = 0; i < bands; ++i)
        renderBand(frame, out, stride,
                   {rect.x0, rect.y0 + rect.height() * i / bands, rect.x1, rect.y0 + rect.height() * (i + 1) / bands});
}

void V2FieldCpuPass::renderBand(const FieldCpuFrame& frame, std::span<std::uint32_t> out, int stride,
                                PixelRect rect) const {
    const V2FieldStyle& style = *model_->spec.style;

    // Only the texels this rectangle reads are drawn; the extra pass reads the forms around its
    // own texels.
    PixelRect formsBlock = fieldResolveReads(formsWidth_, formsHeight_, outWidth_, outHeight_, rect);
    PixelRect extraBlock;
    const bool hasExtra = style.cpu->extra && extraWidth_ > 0;
    if (hasExtra) {
        extraBlock = fieldResolveReads(extraWidth_, extraHeight_, outWidth_, outHeight_, rect);
        const int reach = style.cpu->extraReach + 2;
        const auto toForms = [](int i, int from, int to) {
            return static_cast<int>(std::floor((static_cast<double>(i) + 0.5) * to / from));
        };
        formsBlock = formsBlock.united({toForms(extraBlock.x0, extraWidth_, formsWidth_) - reach,
                                        toForms(extraBlock.y0, extraHeight_, formsHeight_) - reach,
                                        toForms(extraBlock.x1 - 1, extraWidth_, formsWidth_) + reach + 1,
                                        toForms(extraBlock.y1 - 1, extraHeight_, formsHeight_) + reach + 1})
                         .intersected({0, 0, formsWidth_, formsHeight_});
    }
    OwnedTexels forms(threadFormsStorage(), formsBlock, formsWidth_, formsHeight_);
    style.cpu->forms(frame, forms.texels);
    std::optional<OwnedTexels> extra;
    if (hasExtra) {
        extra.emplace(threadExtraStorage(), extraBlock, extraWidth_, extraHeight_);
        style.cpu->extra(frame, forms.texels, extra->texels);
    }

    if (clear_) makeClearRows(frame, rect);
    FieldResolveJob job;
    job.frame = &frame;
    job.forms = forms.texels;
    job.extra = extra ? &extra->texels : nullptr;
    job.outWidth = outWidth_;
    job.outHeight = outHeight_;
    if (mask_) {
        job.mask = mask_;
        job.maskStride = static_cast<std::size_t>(outWidth_);
    }
    if (painting_) {
        job.painting = painting_->data();
        job.paintingStride = painting_->bytesPerRow();
    }
    job.rect = rect;
    job.out = out.data();
    job.stride = static_cast<std::size_t>(stride);
    job.finish = style.cpu->finish;
    job.clear = clear_.get();
    job.clearStride = static_cast<std::size_t>(outWidth_);
    fieldResolve(job);
}

// The clear pixels depend on the frame's uniforms only through what every frame shares (box,
// composite, grain, dither seed), so the frame that first reaches a row may resolve it.
void V2FieldCpuPass::makeClearRows(const FieldCpuFrame& frame, PixelRect rect) const {
    for (int y = rect.y0; y < rect.y1; ++y)
        std::call_once(clearRows_[static_cast<std::size_t>(y)], [&] {
            FieldResolveJob job;
            job.frame = &frame;
            job.clearForms = true;
            job.outWidth = outWidth_;
            job.outHeight = outHeight_;
            if (mask_) {
                job.mask = mask_;
                job.maskStride = static_cast<std::size_t>(outWidth_);
            }
            job.painting = painting_->data();
            job.paintingStride = painting_->bytesPerRow();
            job.rect = {0, y, outWidth_, y + 1};
            job.out = clear_.get();
            job.stride = static_cast<std::size_t>(outWidth_);
            fieldResolve(job);
        });
}

std::vector<float> V2FieldCpuPass::forms(const FieldUniforms& uniforms) const {
    const FieldCpuFrame frame(uniforms, model_->spec.parameters, *model_->spec.style, formsWidth_, formsHeight_,
                              extraWidth_, extraHeight_);
    std::vector<float> storage;
    OwnedTexels forms(storage, {0, 0, formsWidth_, formsHeight_}, formsWidth_, formsHeight_);
    model_->spec.style->cpu->forms(frame, forms.texels);
    return storage;
}

}  // namespace zorvik
