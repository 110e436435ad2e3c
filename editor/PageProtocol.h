#pragma once

#include <array>

// The page event protocol in one place: the event ids and the payload member
// names that the editor and the page exchange. Ids and names are matched
// exactly, letter case included. The page's script spells the same names.
namespace PageProtocol
{
    // The page posts {eventId, payload}; the editor calls the page's
    // window.__JUCE__.backend.emitByBackend (id, text).
    namespace Wire
    {
        inline constexpr const char* eventId = "eventId";
        inline constexpr const char* payload = "payload";
    }

    namespace Event
    {
        // Page to editor.
        inline constexpr const char* ready        = "ready";
        inline constexpr const char* params       = "params";
        inline constexpr const char* presetSave   = "presetSave";
        inline constexpr const char* presetLoad   = "presetLoad";
        inline constexpr const char* presetDelete = "presetDelete";
        inline constexpr const char* ui           = "ui";
        inline constexpr const char* panic        = "panic";
        inline constexpr const char* fit          = "fit";
        inline constexpr const char* resize       = "resize";

        // Editor to page.
        inline constexpr const char* state        = "state";
        inline constexpr const char* meters       = "meters";
        inline constexpr const char* presetList   = "presetList";
        inline constexpr const char* presetLoaded = "presetLoaded";

        // The order in which the editor registers its listeners.
        inline constexpr std::array<const char*, 9> pageToEditor { ready, presetSave, presetLoad, presetDelete,
                                                                   params, panic, ui, fit, resize };
        inline constexpr std::array<const char*, 4> editorToPage { state, meters, presetList, presetLoaded };
    }

    // "params" (page to editor), members in the order the page sends them.
    namespace Params
    {
        inline constexpr const char* time    = "time";
        inline constexpr const char* fb      = "fb";
        inline constexpr const char* hp      = "hp";
        inline constexpr const char* lp      = "lp";
        inline constexpr const char* res     = "res";
        inline constexpr const char* drive   = "drive";
        inline constexpr const char* wob     = "wob";
        inline constexpr const char* mix     = "mix";
        inline constexpr const char* width   = "width";
        inline constexpr const char* pan     = "pan";
        inline constexpr const char* duck    = "duck";
        inline constexpr const char* crazy   = "crazy";
        inline constexpr const char* mode    = "mode";
        inline constexpr const char* sat     = "sat";
        inline constexpr const char* satType = "satType";
        inline constexpr const char* agc     = "agc";
        inline constexpr const char* dryKill = "dryKill";
        inline constexpr const char* bypass  = "bypass";
        inline constexpr const char* sync    = "sync";
        inline constexpr const char* div     = "div";

        inline constexpr std::array<const char*, 20> all { time, fb, hp, lp, res, drive, wob, mix, width, pan, duck,
                                                           crazy, mode, sat, satType, agc, dryKill, bypass, sync, div };

        // The twelve numeric members, in order.
        inline constexpr std::array<const char*, 12> numbers { time, fb, hp, lp, res, drive, wob, mix, width, pan,
                                                               duck, crazy };

        // Values of "mode".
        inline constexpr const char* modePingPong = "pp";
        inline constexpr const char* modeNormal   = "normal";
    }

    // "state" (editor to page): the twenty "params" members, then these three.
    namespace State
    {
        inline constexpr const char* bpm  = "bpm";
        inline constexpr const char* tint = "tint";
        inline constexpr const char* neg  = "neg";

        inline constexpr std::array<const char*, 23> all { Params::time, Params::fb, Params::hp, Params::lp,
                                                           Params::res, Params::drive, Params::wob, Params::mix,
                                                           Params::width, Params::pan, Params::duck, Params::crazy,
                                                           Params::mode, Params::sat, Params::satType, Params::agc,
                                                           Params::dryKill, Params::bypass, Params::sync, Params::div,
                                                           bpm, tint, neg };
    }

    // "meters" (editor to page), members in order.
    namespace Meters
    {
        inline constexpr const char* l       = "l";
        inline constexpr const char* r       = "r";
        inline constexpr const char* gr      = "gr";
        inline constexpr const char* playing = "playing";
        inline constexpr const char* time    = "time";
        inline constexpr const char* bpm     = "bpm";

        inline constexpr std::array<const char*, 6> all { l, r, gr, playing, time, bpm };
    }

    // "presetSave" {name, data}, "presetDelete" {name}, "presetLoaded" {name, data},
    // "presetList" {items: [{name, data}, ...]}.
    namespace Preset
    {
        inline constexpr const char* name  = "name";
        inline constexpr const char* data  = "data";
        inline constexpr const char* items = "items";
    }

    // "ui" {tint} or {neg}.
    namespace Ui
    {
        inline constexpr const char* tint = "tint";
        inline constexpr const char* neg  = "neg";
    }

    // "fit" {h}.
    namespace Fit
    {
        inline constexpr const char* h = "h";
    }

    // "resize" {s}.
    namespace Resize
    {
        inline constexpr const char* s = "s";
    }
}
