/*
 * I2C master driver: byte-level commands on the chip's I2C controller
 * (START, STOP, READ, WRITE with or without acknowledge), with one interrupt
 * callback.
 *
 * Results: 0, or I2C_ERR_ID + 0 (burst count not 1..4, or a bus clock of 0),
 * + 1 (arbitration lost), + 2 (still busy after 500 polls), + 3 (no
 * acknowledge).
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_I2CHOSTDRV_H
#define K5T40_I2CHOSTDRV_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

#define I2C_ERR_ID 0xFFFF1100u
#define I2C_ERR_ARGUMENT (I2C_ERR_ID + 0u)
#define I2C_ERR_ARBITLOST (I2C_ERR_ID + 1u)
#define I2C_ERR_BUSY (I2C_ERR_ID + 2u)
#define I2C_ERR_NACK (I2C_ERR_ID + 3u)

/* Commands of REG_I2C_CMDR, combinable. */
#define I2C_CMD_START 16u
#define I2C_CMD_STOP 8u
#define I2C_CMD_READ 4u
#define I2C_CMD_WRITE 2u
#define I2C_CMD_NACK 1u /* with READ: do not acknowledge the byte */

typedef void (*PFN_I2C_CALLBACK)(UINT32 u32Param0, UINT32 u32Param1);

/* Bus clock in Hz. */
INT32 I2cHostDrv_Open(UINT32 u32I2cClock);
INT32 I2cHostDrv_Close(void);

/* The previous callback goes to *pfnOldCallback when that is not null. */
INT32 I2cHostDrv_InstallCallBack(PFN_I2C_CALLBACK pfnCallback, PFN_I2C_CALLBACK *pfnOldCallback);
INT32 I2cHostDrv_InitSDASCK(void);

INT32 I2cHostDrv_IsBusy(void);
INT32 I2cHostDrv_IsBusBusy(void);
INT32 I2cHostDrv_IsACK(void);
INT32 I2cHostDrv_IsIntEnabled(void);
INT32 I2cHostDrv_PollInt(void);
/* 1 after recovering the bus with START and STOP when arbitration was lost. */
INT32 I2cHostDrv_IsArbitLost(void);
UINT8 I2cHostDrv_GetRxData(void);

/* Bytes per transfer, 1..4. */
INT32 I2cHostDrv_SetBurstCnt(UINT32 u32Count);
INT32 I2cHostDrv_SetTxData(UINT8 u8Data);
INT32 I2cHostDrv_SendCmd(UINT32 u32Cmd);
INT32 I2cHostDrv_EnableInt(void);
INT32 I2cHostDrv_DisableInt(void);
INT32 I2cHostDrv_ClearInt(void);

INT32 I2cHostDrv_WaitReady(void);
INT32 I2cHostDrv_SendStart(void);
INT32 I2cHostDrv_SendStop(void);
INT32 I2cHostDrv_WriteByte(BOOL bStart, UINT8 u8Data, BOOL bCheckAck, BOOL bStop);
INT32 I2cHostDrv_ReadByte(BOOL bStart, PUINT8 pu8ReadData, BOOL bSendAck, BOOL bStop);

K5T40_EXTERN_C_END

#endif /* K5T40_I2CHOSTDRV_H */
