/*
 * Gives scripts the sound manager, g_sounds, and the objects it deals in: sound sources, channels
 * and effects. A script can play sounds through the manager or a channel, or build a source itself
 * with create.
 */
#include <memory>

#include "fwapi/apibinder.h"
#include "sound/soundmanager.h"

// Every SoundSource member but setName reaches the object's own override, so a stream answers
// with its own play, stop, isPlaying and setLooping.
void fwapi::registerSounds()
{
    // g_sounds.setPosition is the manager's own member, separate from the setPosition that each
    // SoundSource has.
    Singleton("g_sounds")
        .fn("preload", &SoundManager::preload, &g_sounds)
        .fn("play", &SoundManager::play, &g_sounds)
        .fn("getChannel", &SoundManager::getChannel, &g_sounds)
        .fn("stopAll", &SoundManager::stopAll, &g_sounds)
        .fn("enableAudio", &SoundManager::enableAudio, &g_sounds)
        .fn("disableAudio", &SoundManager::disableAudio, &g_sounds)
        .fn("setAudioEnabled", &SoundManager::setAudioEnabled, &g_sounds)
        .fn("isAudioEnabled", &SoundManager::isAudioEnabled, &g_sounds)
        .fn("setPosition", &SoundManager::setPosition, &g_sounds)
        .fn("createSoundEffect", &SoundManager::createSoundEffect, &g_sounds)
        .fn("isEaxEnabled", &SoundManager::isEaxEnabled, &g_sounds)
        .fn("loadClientFiles", &SoundManager::loadClientFiles, &g_sounds)
        .fn("getAudioFileNameById", &SoundManager::getAudioFileNameById, &g_sounds);

    Class<SoundSource>()
        .staticFn("create",
                  [] {
                      // The device is opened first, so creating a source from a script does not
                      // depend on the manager having opened it before.
                      g_sounds.openDevice();
                      return std::make_shared<SoundSource>();
                  })
        .member("setName", &SoundSource::setName)
        .member("play", &SoundSource::play)
        .member("stop", &SoundSource::stop)
        .member("isPlaying", &SoundSource::isPlaying)
        .member("setGain", &SoundSource::setGain)
        .member("setPosition", &SoundSource::setPosition)
        .member("setVelocity", &SoundSource::setVelocity)
        .member("setFading", &SoundSource::setFading)
        .member("setLooping", &SoundSource::setLooping)
        .member("setRelative", &SoundSource::setRelative)
        .member("setReferenceDistance", &SoundSource::setReferenceDistance)
        .member("setEffect", &SoundSource::setEffect)
        .member("removeEffect", &SoundSource::removeEffect);
    // The combined and stream sources add no names of their own. They are registered with
    // SoundSource as their base so that their objects carry the source members.
    bareClass<CombinedSoundSource, SoundSource>();
    bareClass<StreamSoundSource, SoundSource>();

    // An effect takes a preset here; it is attached to a source with SoundSource.setEffect and
    // detached with removeEffect.
    Class<SoundEffect>().member("setPreset", &SoundEffect::setPreset);

    // Channels have no create; scripts get them from g_sounds.getChannel.
    Class<SoundChannel>()
        .member("play", &SoundChannel::play)
        .member("stop", &SoundChannel::stop)
        .member("enqueue", &SoundChannel::enqueue)
        .member("enable", &SoundChannel::enable)
        .member("disable", &SoundChannel::disable)
        .member("setGain", &SoundChannel::setGain)
        .member("getGain", &SoundChannel::getGain)
        .member("setEnabled", &SoundChannel::setEnabled)
        .member("isEnabled", &SoundChannel::isEnabled)
        .member("getId", &SoundChannel::getId);
}
