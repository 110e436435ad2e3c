/* Stands in for the web view helper in the fuzz targets. Instead of running a
   web engine it hands its end of the channel (descriptor 3) to the fuzz
   process over the Unix socket named by PELMORA_FUZZ_CHANNEL, then exits: the
   fuzz process then plays the helper's part on the very channel that the
   component reads, without a relay in between. */

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main (void)
{
    const char* path = getenv ("PELMORA_FUZZ_CHANNEL");

    if (path == NULL || strlen (path) >= sizeof (((struct sockaddr_un*) 0)->sun_path))
        return 1;

    int s = socket (AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address;
    memset (&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strcpy (address.sun_path, path);

    if (s < 0 || connect (s, (struct sockaddr*) &address, sizeof address) != 0)
        return 1;

    char byte = 0;
    struct iovec data = { &byte, 1 };
    union
    {
        char buffer[CMSG_SPACE (sizeof (int))];
        struct cmsghdr align;
    } control;
    memset (&control, 0, sizeof control);

    struct msghdr message;
    memset (&message, 0, sizeof message);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;

    struct cmsghdr* header = CMSG_FIRSTHDR (&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN (sizeof (int));
    const int channel = 3;
    memcpy (CMSG_DATA (header), &channel, sizeof channel);

    return sendmsg (s, &message, 0) == 1 ? 0 : 1;
}
