// Presenting through SDL's window surface: what every video driver has.
// SDL sends each update and waits until the window system has it.
#include <SDL.h>

#include "present.h"

namespace machine {
namespace {

bool IsXrgb(const SDL_Surface* surface) {
    const Uint32 format = surface->format->format;
    return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
}

class SurfacePresenter : public Presenter {
public:
    explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
    ~SurfacePresenter() override { SDL_FreeSurface(frame_); }

    bool Begin(Canvas& canvas) override {
        surface_ = SDL_GetWindowSurface(window_);
        if (!surface_) return false;
        const bool renewed = surface_ != last_ || surface_->w != lastW_ || surface_->h != lastH_;
        if (renewed) ++generation_, last_ = surface_, lastW_ = surface_->w, lastH_ = surface_->h;
        // A surface of another pixel format gets the picture through a
        // buffer of ours, converted by SDL as each part is sent.
        SDL_Surface* target = surface_;
        if (!IsXrgb(surface_)) {
            if (renewed || !frame_) {
                SDL_FreeSurface(frame_);
                frame_ = SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_ARGB8888);
                if (!frame_) return last_ = nullptr, false;
            }
            target = frame_;
        }
        canvas.pixels = static_cast<uint32_t*>(target->pixels);
        canvas.pitch = target->pitch / 4;
        canvas.w = target->w, canvas.h = target->h;
        canvas.black = SDL_MapRGB(target->format, 0, 0, 0);
        canvas.generation = generation_;
        return true;
    }

    void Present(const SDL_Rect& area, const std::function<int(int)>&) override {
        if (!surface_) return;
        if (!IsXrgb(surface_) && frame_) {
            SDL_Rect place = area;
            SDL_BlitSurface(frame_, &area, surface_, &place);
        }
        if (area.x == 0 && area.y == 0 && area.w == surface_->w && area.h == surface_->h)
            SDL_UpdateWindowSurface(window_);
        else if (area.w > 0 && area.h > 0)
            SDL_UpdateWindowSurfaceRects(window_, &area, 1);
    }

private:
    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    SDL_Surface* frame_ = nullptr;  // for a surface of another pixel format
    const SDL_Surface* last_ = nullptr;
    int lastW_ = 0, lastH_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> StartSurfacePresenter(SDL_Window* window) {
    return std::make_unique<SurfacePresenter>(window);
}

std::unique_ptr<Presenter> StartPresenter(SDL_Window* window) {
    if (auto presenter = StartX11Presenter(window)) return presenter;
    return StartSurfacePresenter(window);
}

}  // namespace machine
