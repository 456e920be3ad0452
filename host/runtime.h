/*
 * Application runtime services that the TRELM module needs from its host: the per-thread
 * instance lookup, the error texts of the last file operation, and the stop prompt.
 *
 * A host provides them from its data module, libvasdor.so, next to the items of vasdor.h.
 *
 * Ownership and threads: texts returned are the host's, valid on the calling thread until its
 * next operation. Every function here works on the calling thread's state only.
 */
#ifndef TRELM_HOST_RUNTIME_H
#define TRELM_HOST_RUNTIME_H

#include "vasdor.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The calling thread's instance of a per-thread item: the record buffer for a VSD_RECORD item,
 * a VSD_File for a VSD_FILE item, a VSD_Table for a VSD_TABLE item. The same pointer at every
 * lookup on one thread. Answers NULL only when the instance cannot be had (out of memory, or
 * an item the host does not know); the caller then does no work with it.
 */
VASDOR_API void* RTL_Instance(const VSD_Item* item);

/* The runtime's error text of the calling thread's last file operation; "" when it succeeded. */
VASDOR_API const char* RTL_ErrorText(void);

/* The back end's error text of the last operation on file; "" when it succeeded. */
VASDOR_API const char* RTL_FileErrorText(VSD_File* file);

/* Shows one line of text to the operator and returns when the operator has seen it. */
VASDOR_API void RTL_StopPrompt(const char* text);

#ifdef __cplusplus
}
#endif

#endif /* TRELM_HOST_RUNTIME_H */
