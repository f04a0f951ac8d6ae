/*
 * The least a bare-metal program needs of the outside drivers that the
 * peripheral libraries call, to link them: the UART 1 driver's table and the
 * GUI kit's encoding interface. On the 'arm926' build the real ones come
 * with the application. Never run.
 */
#include "gui_uc.h"
#include "uart_table.h"

static void uart1_port(UINT32 u32Port) { (void)u32Port; }
static void uart1_install_callback(UINT32 u32IntType, PFN_SYS_UART_CALLBACK pfnCallback) {
  (void)u32IntType;
  (void)pfnCallback;
}
static INT32 uart1_initialize(QZ_UART_T *uart) {
  (void)uart;
  return 0;
}
static void uart1_enable_int(INT32 eIntType) { (void)eIntType; }
static void uart1_transfer(CHAR *pu8buf, UINT32 u32Len) {
  (void)pu8buf;
  (void)u32Len;
}
static void uart1_put_char(UINT8 ucCh) { (void)ucCh; }
static INT8 uart1_get_char(void) { return 0; }
static INT32 uart1_transfer_int(CHAR *pu8buf, UINT32 u32Len) {
  (void)pu8buf;
  return (INT32)u32Len;
}
static INT8 uart1_get_char_no_blocking(void) { return -1; }

UARTDEV_T zeb_uart1 = {uart1_port,       uart1_install_callback, uart1_initialize,
                       uart1_enable_int, uart1_transfer,         uart1_put_char,
                       uart1_get_char,   uart1_transfer_int,     uart1_get_char_no_blocking};

static UINT16 one_byte_code(const CHAR *s) { return (UINT8)*s; }
static INT one_byte_size(const CHAR *s) {
  (void)s;
  return 1;
}
static INT one_byte_size_of(UINT16 Char) {
  (void)Char;
  return 1;
}
static INT one_byte_encode(CHAR *s, UINT16 Char) {
  *s = (CHAR)Char;
  return 1;
}
static const GUI_UC_ENC_APILIST s_one_byte = {one_byte_code, one_byte_size, one_byte_size_of, one_byte_encode};
const GUI_UC_ENC_APILIST *GUI_pUC_API = &s_one_byte;

INT GUI_UC_EnableBIDI(INT OnOff) {
  (void)OnOff;
  return 0;
}

UINT16 GUI_UC__GetCharCodeInc(const CHAR **ps) {
  UINT16 code = GUI_pUC_API->pfGetCharCode(*ps);
  *ps += GUI_pUC_API->pfGetCharSize(*ps);
  return code;
}
