/*
 * Drives SDLWindow's keyboard handling through the shared fixture: key, text and window events are
 * pushed into SDL's queue, a poll at a chosen frozen-clock time turns them into InputEvents, and
 * viewsOf reduces the recorded events for comparison. Repeats come only from the clock each poll
 * sets, so the poll times in each test decide which presses appear. Besides the events, the tests
 * read back the window's key, button, modifier and focus state.
 */
#include "window_fixture.h"

using namespace Fw;

namespace {

constexpr int Down = KeyDownInputEvent;
constexpr int Press = KeyPressInputEvent;
constexpr int Up = KeyUpInputEvent;
constexpr int Text = KeyTextInputEvent;

} // namespace

using WindowKeys = WindowTest;

TEST_F(WindowKeys, HeldKeyRepeatsEveryIntervalFromTheClockUntilReleased)
{
    // The first poll sends both the Down and a Press with held time 0.
    pushKey(true, SDL_SCANCODE_A, SDLK_a);
    pollAt(1000);
    EXPECT_EQ(viewsOf(events), (std::vector<EventView>{{Down, KeyA}, {Press, KeyA, 0}}));
    EXPECT_TRUE(window->isKeyPressed(KeyA));

    // The system's own auto-repeat adds nothing: repeats come from the clock.
    pushKey(true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true);
    pushKey(true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true);
    // Only 28 ms have passed since the first press, so no repeat is due yet, and the two system
    // repeats leave the count at two.
    pollAt(1028);
    EXPECT_EQ(events.size(), 2u);

    // The expected presses fall at held times 30, 60 and 95: the poll at 1045 is only 15 ms after
    // the press at 1030 and sends nothing, while 1095 is 35 ms after the one at 1060.
    pollAt(1030);
    pollAt(1045);
    pollAt(1060);
    pollAt(1095);
    // The release is pushed before the poll at 1100, so that poll yields the Up and the poll at
    // 1200 adds nothing.
    pushKey(false, SDL_SCANCODE_A, SDLK_a);
    pollAt(1100);
    pollAt(1200);
    EXPECT_EQ(
        viewsOf(events),
        (std::vector<EventView>{
            {Down, KeyA}, {Press, KeyA, 0}, {Press, KeyA, 30}, {Press, KeyA, 60}, {Press, KeyA, 95}, {Up, KeyA}}));
    EXPECT_FALSE(window->isKeyPressed(KeyA));
}

TEST_F(WindowKeys, RepeatCheckRunsAtMostEveryTwoMillisAndHonoursKeyDelay)
{
    // B waits 100 ms before repeating, while C keeps the default, under which the expected list
    // shows a press 31 ms after the first.
    window->setKeyDelay(KeyB, 100);
    window->setKeyDelay(static_cast<Key>(200), 1); // beyond the key table: ignored
    pushKey(true, SDL_SCANCODE_B, SDLK_b);
    pushKey(true, SDL_SCANCODE_C, SDLK_c);
    pollAt(1000);
    events.clear();

    pollAt(1029); // check made here, nothing due
    pollAt(1030); // due for C, but within 2 ms of the last check
    EXPECT_TRUE(events.empty());
    // This check comes 2 ms after the one at 1029, and C has been held 31 ms, so C repeats; B, at
    // 31 of its 100 ms, does not.
    pollAt(1031);
    // C is 68 ms past its last press and repeats again; B, at 99 ms, is still one short.
    pollAt(1099);
    // B passes its 100 ms delay here, while C, only 2 ms after its press at 1099, is not due.
    pollAt(1101);
    EXPECT_EQ(viewsOf(events), (std::vector<EventView>{{Press, KeyC, 31}, {Press, KeyC, 99}, {Press, KeyB, 101}}));
    EXPECT_FALSE(window->isKeyPressed(static_cast<Key>(200)));
}

TEST_F(WindowKeys, ModifierKeysAloneSendNothingButMarkEveryEvent)
{
    // Each modifier press carries the modifiers already held along with its own.
    pushKey(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
    pushKey(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_LCTRL | KMOD_RSHIFT);
    pushKey(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LCTRL | KMOD_RSHIFT | KMOD_LALT);
    pollAt(1000);
    // The later poll shows that held modifiers produce no repeats either.
    pollAt(1100);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(window->getKeyboardModifiers(), KeyboardCtrlModifier | KeyboardShiftModifier | KeyboardAltModifier);

    pushButton(true, SDL_BUTTON_LEFT);
    // Releasing Alt emits no event, and the key press that follows carries only Ctrl and Shift.
    pushKey(false, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LCTRL | KMOD_RSHIFT);
    pushKey(true, SDL_SCANCODE_X, SDLK_x, KMOD_LCTRL | KMOD_RSHIFT);
    pollAt(1200);
    // The three events are the button press, then X's Down, then X's Press.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, MousePressInputEvent);
    EXPECT_EQ(events[0].keyboardModifiers, 7);
    EXPECT_EQ(events[1].type, KeyDownInputEvent);
    EXPECT_EQ(events[1].keyboardModifiers, KeyboardCtrlModifier | KeyboardShiftModifier);
    EXPECT_EQ(events[2].keyCode, KeyX);
}

TEST_F(WindowKeys, AltF4AsksToCloseWhileF4AloneIsAKey)
{
    // Alt with F4 goes to the close callback and is not tracked as a key.
    pushKey(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
    pollAt(1000);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(window->isKeyPressed(KeyF4));
    EXPECT_NE(window->sdlWindow(), nullptr) << "the window stays until the application ends it";

    // The Alt+F4 release produces no Up; F4 without Alt then gives the Down and Press the test
    // expects, with no further close.
    pushKey(false, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
    pushKey(true, SDL_SCANCODE_F4, SDLK_F4);
    pollAt(1100);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(viewsOf(events), (std::vector<EventView>{{Down, 131}, {Press, 131}}));
}

TEST_F(WindowKeys, WindowCloseRequestGoesToTheCloseCallback)
{
    // A system close request reaches the same callback, and the SDL window is still there
    // afterwards.
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    pollAt(1000);
    EXPECT_EQ(closes, 1);
    EXPECT_NE(window->sdlWindow(), nullptr);
}

TEST_F(WindowKeys, KeypadFollowsNumLock)
{
    struct Case
    {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        bool numLock;
        int expected; // 0: no key events
    };
    // Without Num Lock the keypad digits and the period map to the codes listed, the period to
    // KeyDelete; with Num Lock they send no key events. Enter maps to KeyEnter either way, while
    // plus and F13 send nothing.
    const Case cases[] = {
        {SDL_SCANCODE_KP_8, SDLK_KP_8, false, 149},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, true, 0},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, false, 141},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, false, 146},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, false, 150},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false, KeyDelete},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, true, 0},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true, KeyEnter},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, false, 0},
        {SDL_SCANCODE_UP, SDLK_UP, false, KeyUp}, // the arrow block is not the keypad
        {SDL_SCANCODE_F13, SDLK_F13, false, 0},
    };
    // Each case polls 100 ms after the one before, so the frozen clock only moves forward.
    int64_t now = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GetScancodeName(c.scancode) << (c.numLock ? " with" : " without")
                                        << " Num Lock");
        events.clear();
        const uint16_t mod = c.numLock ? KMOD_NUM : KMOD_NONE;
        // Down and Up are pushed together, so for a mapped key a single poll must yield Down,
        // Press and Up.
        pushKey(true, c.scancode, c.sym, mod);
        pushKey(false, c.scancode, c.sym, mod);
        pollAt(now += 100);
        if (c.expected == 0)
            EXPECT_TRUE(events.empty());
        else
            EXPECT_EQ(viewsOf(events),
                      (std::vector<EventView>{{Down, c.expected}, {Press, c.expected}, {Up, c.expected}}));
    }

    // With Num Lock on the digit arrives as text alone.
    events.clear();
    // The digit's text is pushed between its Down and Up, and only the text comes out.
    pushKey(true, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM);
    pushText("8");
    pushKey(false, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM);
    pollAt(now += 100);
    EXPECT_EQ(viewsOf(events), (std::vector<EventView>{{Text, 0, 0, "8"}}));
}

TEST_F(WindowKeys, ReleasingNumLockReleasesHeldKeypadKeysFirst)
{
    // These keypad keys go down with Num Lock off, so they are tracked as keys.
    pushKey(true, SDL_SCANCODE_KP_8, SDLK_KP_8);
    pushKey(true, SDL_SCANCODE_KP_4, SDLK_KP_4);
    pushKey(true, SDL_SCANCODE_Q, SDLK_q);
    pushKey(true, SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR);
    pollAt(1000);
    events.clear();

    // Num Lock's release carries KMOD_NUM; before its own Up the window sends an Up for each held
    // keypad key and leaves Q held.
    pushKey(false, SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_NUM);
    pollAt(1001);
    EXPECT_EQ(viewsOf(events), (std::vector<EventView>{{Up, 145}, {Up, 149}, {Up, KeyNumLock}}));
    EXPECT_TRUE(window->isKeyPressed(KeyQ));
}

TEST_F(WindowKeys, TextBecomesOneLatin1BytePerEvent)
{
    // "a", e acute, the euro sign (beyond Latin-1), a control character, y diaeresis.
    pushText("a\xC3\xA9\xE2\x82\xAC\x01\xC3\xBF");
    pollAt(1000);
    // Three of the five characters survive, each as a single byte in an event of its own.
    EXPECT_EQ(viewsOf(events), (std::vector<EventView>{{Text, 0, 0, "a"}, {Text, 0, 0, "\xE9"}, {Text, 0, 0, "\xFF"}}));
}

TEST_F(WindowKeys, LosingFocusReleasesKeysButtonsAndModifiers)
{
    pushKey(true, SDL_SCANCODE_W, SDLK_w, KMOD_LSHIFT);
    pushButton(true, SDL_BUTTON_RIGHT);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    pollAt(1000);
    EXPECT_TRUE(window->hasFocus());
    EXPECT_FALSE(window->isKeyPressed(KeyW)) << "gaining focus starts from a clean state";

    pushKey(true, SDL_SCANCODE_W, SDLK_w, KMOD_LSHIFT);
    pushButton(true, SDL_BUTTON_RIGHT);
    pollAt(1100);
    ASSERT_TRUE(window->isMouseButtonPressed(MouseRightButton));
    events.clear();

    // Losing focus sends an Up only for the held key; the right button and Shift are cleared
    // without events of their own.
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    pollAt(1101); // before the first repeat is due
    EXPECT_FALSE(window->hasFocus());
    EXPECT_EQ(viewsOf(events), (std::vector<EventView>{{Up, KeyW}}));
    EXPECT_FALSE(window->isKeyPressed(KeyW));
    EXPECT_FALSE(window->isMouseButtonPressed(MouseNoButton));
    EXPECT_EQ(window->getKeyboardModifiers(), 0);
    // By 1300 a repeat would long be due had W still been held.
    pollAt(1300);
    EXPECT_EQ(events.size(), 1u) << "a released key stops repeating";
}

TEST_F(WindowKeys, KeyListenersHearKeyMessagesAndModifiedInput)
{
    std::vector<InputEvent> heard;
    // Two listeners are added, so each message they hear is recorded twice in a row.
    window->addKeyListener([&](const InputEvent& e) { heard.push_back(e); });
    window->addKeyListener([&](const InputEvent& e) { heard.push_back(e); });

    pushKey(true, SDL_SCANCODE_K, SDLK_k);
    pushMotion(10, 10); // no modifier held: not heard
    pollAt(1000);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].type, KeyPressInputEvent) << "a new key's listeners see its key press";
    EXPECT_EQ(heard[1].keyCode, KeyK);

    heard.clear();
    pushKey(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL); // no key code, still a key message
    pushMotion(20, 20);
    pollAt(1001);
    // Four entries: Ctrl's key message to each listener, then the Ctrl-held motion to each.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[2].type, MouseMoveInputEvent);
    EXPECT_EQ(heard[2].keyboardModifiers, KeyboardCtrlModifier);
}

TEST_F(WindowKeys, WithoutInputCallbackKeysAreTrackedSilently)
{
    // With no callback the Down is not delivered and no Press is sent, but the key is still marked
    // as held.
    window->setOnInputEvent(nullptr);
    pushKey(true, SDL_SCANCODE_E, SDLK_e);
    pollAt(1000);
    EXPECT_TRUE(window->isKeyPressed(KeyE));
    window->setOnInputEvent([this](const InputEvent& e) { events.push_back(e); });
    // No press was sent yet, so the next check sends one, with the true held time.
    pollAt(1010);
    // This system repeat is ignored like any other; the release then yields the Up.
    pushKey(true, SDL_SCANCODE_E, SDLK_e, KMOD_NONE, true);
    pushKey(false, SDL_SCANCODE_E, SDLK_e);
    pollAt(1020);
    EXPECT_EQ(viewsOf(events), (std::vector<EventView>{{Press, KeyE, 10}, {Up, KeyE}}));
    EXPECT_FALSE(window->isKeyPressed(KeyE));
}
