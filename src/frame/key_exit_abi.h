/* The interface of a key-management exit: a shared object with one procedure of C linkage
 * that vesk4 loads at run time (default library "veskkme.so", procedure "veskkme").
 *
 * Calls, in this order: one initialise call, then one compress call (before the first file
 * is compressed) or one decompress call for each compressed file read. Every argument is a
 * pointer; all 32-bit values are in the machine's byte order.
 *
 *   function          in      -1 initialise, 1 compress, 0 decompress
 *   return_code       out     0 success; anything else ends the job (status 43)
 *   parameter_length  in      length of the exit parameter            (null on initialise)
 *   parameter         in      the exit parameter, NUL after its length (null on initialise)
 *   key_length        in/out  compress: the key buffer's capacity, set by the exit to the
 *                             length of the key record it wrote; decompress: the length of
 *                             the stored key record                   (null on initialise)
 *   key               in/out  compress: filled with the key record that is stored in the
 *                             compressed file; decompress: the stored key record
 *                                                                     (null on initialise)
 *   password_length   in/out  66 (the capacity) on entry; the exit sets the length of the
 *                             password it wrote                       (null on initialise)
 *   password          out     the password field, 66 bytes            (null on initialise)
 *   message_length    in/out  128 (the capacity) on entry; the length of a message the exit
 *                             wants shown, 0 for none
 *   message           out     the message buffer (the caller terminates the message)
 */
#ifndef VESK_FRAME_KEY_EXIT_ABI_H_
#define VESK_FRAME_KEY_EXIT_ABI_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VESKKME_INITIALISE (-1)
#define VESKKME_COMPRESS 1
#define VESKKME_DECOMPRESS 0

#define VESKKME_PASSWORD_CAPACITY 66
#define VESKKME_MESSAGE_CAPACITY 128
#define VESKKME_KEY_CAPACITY 512

typedef void (*VeskKmeProcedure)(const int32_t* function, int32_t* return_code, const int32_t* parameter_length,
                                 const char* parameter, int32_t* key_length, unsigned char* key,
                                 int32_t* password_length, unsigned char* password, int32_t* message_length,
                                 char* message);

#ifdef __cplusplus
}
#endif

#endif /* VESK_FRAME_KEY_EXIT_ABI_H_ */
