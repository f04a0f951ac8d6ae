/*
 * The real-time kernel calls the firmware libraries make: recursive mutexes
 * and the kernel tick count. The kernel lies outside this package; on the
 * host the stand-in in BSP/Platform/Host implements these over std::thread
 * primitives and the virtual clock.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_RTOS_H
#define K5T40_RTOS_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

typedef long BaseType_t;
typedef UINT32 TickType_t;
typedef void *SemaphoreHandle_t;

#define pdFALSE ((BaseType_t)0)
#define pdTRUE ((BaseType_t)1)
#define pdPASS pdTRUE
#define pdFAIL pdFALSE

/* Wait without a limit. */
#define portMAX_DELAY ((TickType_t)0xFFFFFFFFu)

/* Kernel ticks per second. */
#define configTICK_RATE_HZ 1000

/* A recursive mutex: the holder may take it again and must give it back as
   often. Null when no memory is left. */
SemaphoreHandle_t xSemaphoreCreateRecursiveMutex(void);

/* pdTRUE when taken within 'xTicksToWait' ticks (portMAX_DELAY: no limit). */
BaseType_t xSemaphoreTakeRecursive(SemaphoreHandle_t xMutex, TickType_t xTicksToWait);

/* pdTRUE when the caller held it; pdFALSE (and nothing changes) otherwise. */
BaseType_t xSemaphoreGiveRecursive(SemaphoreHandle_t xMutex);

void vSemaphoreDelete(SemaphoreHandle_t xSemaphore);

TickType_t xTaskGetTickCount(void);

K5T40_EXTERN_C_END

#endif /* K5T40_RTOS_H */
