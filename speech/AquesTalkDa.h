/* AquesTalkDa.dll: Japanese speech from the phonetic notation.
 *
 * Link with AquesTalkDa.dll (a shared object despite its name; its SONAME is
 * "AquesTalkDa.dll", so a program finds it beside itself through its run
 * path). The notation itself is described in 音声記号列仕様 (speech/docs/notation.md).
 *
 * Every call may come from any one thread of the caller; each handle is
 * independent of the others. Speech is synthesised and played on the
 * library's own thread. With no sound device the library still works:
 * speech plays into silence at real-time pace, and IsPlay and Stop behave
 * exactly as with sound.
 */
#ifndef AQUESTALKDA_H
#define AQUESTALKDA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An instance, opaque and pointer-sized. 0 (NULL) is never a valid instance. */
typedef struct AquesTalkDaInstance* AquesTalkDaHandle;

/* Loads the voice and opens the sound device. Returns 0 only when the
 * synthesizer cannot start (no voice file, for example), with the reason on
 * standard error. The voice file nitech_jp_atr503_m001.htsvoice is looked
 * for beside the library first, then in
 * /usr/share/hts-voice/nitech-jp-atr503-m001/. */
AquesTalkDaHandle AquesTalkDa_Create(void);

/* Starts speaking text, zero-terminated code page 932 (Shift-JIS) notation.
 * speed: 50 (slow) to 300 (fast), 100 normal; other values are clamped.
 * window, message, user_value: kept for callers written for a completion
 * message; always pass 0, 0, 0 (no message is ever sent).
 *
 * The whole text is checked before the call returns. Returns 0 when it was
 * accepted: speaking starts at once, in place of anything the instance was
 * still speaking (that stops). Otherwise nothing plays, what was playing goes
 * on, and the result is one of the AQUESTALKDA_ERROR_ codes below. */
int AquesTalkDa_Play(AquesTalkDaHandle handle, const char* text, int speed, uintptr_t window, unsigned int message,
                     uintptr_t user_value);

/* 1 from an accepted Play until its last sample has been played, else 0. */
int AquesTalkDa_IsPlay(AquesTalkDaHandle handle);

/* Silences the instance within 50 ms; IsPlay returns 0 from now on. */
void AquesTalkDa_Stop(AquesTalkDaHandle handle);

/* Stops, waits for the library's thread and frees the instance. Safe while
 * speaking and with 0; the handle must not be used again. */
void AquesTalkDa_Release(AquesTalkDaHandle handle);

/* Results of AquesTalkDa_Play. */
#define AQUESTALKDA_OK 0
#define AQUESTALKDA_ERROR_NO_INSTANCE 100         /* handle 0 */
#define AQUESTALKDA_ERROR_NOTHING_TO_SAY 101      /* empty, or only spaces and marks (also text NULL) */
#define AQUESTALKDA_ERROR_INVALID_BYTES 102       /* not valid code page 932 */
#define AQUESTALKDA_ERROR_KANJI 103               /* kanji */
#define AQUESTALKDA_ERROR_LATIN_OR_DIGIT 104      /* Latin letters or digits, either width */
#define AQUESTALKDA_ERROR_UNKNOWN_SYMBOL 105      /* any other character or symbol */
#define AQUESTALKDA_ERROR_STRAY_ACCENT 106        /* ' that follows no mora */
#define AQUESTALKDA_ERROR_NOTHING_TO_LENGTHEN 107 /* ー first, or right after a pause */
#define AQUESTALKDA_ERROR_STRAY_DEVOICING 108     /* _ not followed by a kana */
#define AQUESTALKDA_ERROR_TOO_LONG 109            /* more than 65536 bytes */

#ifdef __cplusplus
}
#endif

#endif
