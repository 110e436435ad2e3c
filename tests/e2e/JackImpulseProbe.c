/* A JACK client for the end-to-end tests: connected to an application's two inputs and two
   outputs, it plays impulses into the inputs and records the outputs.

   jack-impulse-probe <client> <seconds> <first impulse s> <impulse period s> <amplitude> <out file>

   Impulses of the given amplitude go to both inputs at the first impulse time and then once per
   period, counted in frames from the first processed cycle. The recording (float32, left and
   right interleaved) is written to the out file; one line on stdout gives the sample rate, the
   frames of the impulses and the frames near which the server reported an xrun (a cycle that
   some client missed, which shifts that client's timeline):
   "rate 48000 impulses 4800 100800 ... xruns 51200 ...". The target client's ports are taken in
   order: its first two inputs and its first two outputs. */

#include <jack/jack.h>

#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static jack_port_t *toTarget[2], *fromTarget[2];
static float* recording;
static jack_nframes_t totalFrames, firstImpulse, period;
static float amplitude;
static atomic_uint recorded;
static atomic_uint xrunFrames[64];
static atomic_int xruns;

static int process (jack_nframes_t n, void* unused)
{
    (void) unused;
    float* out[2] = { jack_port_get_buffer (toTarget[0], n), jack_port_get_buffer (toTarget[1], n) };
    const float* in[2] = { jack_port_get_buffer (fromTarget[0], n), jack_port_get_buffer (fromTarget[1], n) };
    jack_nframes_t done = atomic_load (&recorded);

    for (jack_nframes_t i = 0; i < n; ++i)
    {
        const jack_nframes_t frame = done + i;
        const int impulse = frame < totalFrames && frame >= firstImpulse && (frame - firstImpulse) % period == 0;
        out[0][i] = out[1][i] = impulse ? amplitude : 0.0f;

        if (frame < totalFrames)
        {
            recording[2 * frame] = in[0][i];
            recording[2 * frame + 1] = in[1][i];
        }
    }

    atomic_store (&recorded, done + n);
    return 0;
}

static int xrun (void* unused)
{
    (void) unused;
    const int i = atomic_fetch_add (&xruns, 1);
    if (i < 64)
        atomic_store (&xrunFrames[i], atomic_load (&recorded));
    return 0;
}

static int connectPorts (jack_client_t* client, const char* target)
{
    const char** ins = jack_get_ports (client, target, NULL, JackPortIsInput);
    const char** outs = jack_get_ports (client, target, NULL, JackPortIsOutput);
    int ok = ins != NULL && outs != NULL && ins[0] && ins[1] && outs[0] && outs[1];

    for (int c = 0; ok && c < 2; ++c)
        ok = jack_connect (client, jack_port_name (toTarget[c]), ins[c]) == 0
             && jack_connect (client, outs[c], jack_port_name (fromTarget[c])) == 0;

    jack_free (ins);
    jack_free (outs);
    return ok;
}

int main (int argc, char** argv)
{
    if (argc != 7)
    {
        fprintf (stderr, "usage: %s <client> <seconds> <first impulse s> <period s> <amplitude> <out file>\n", argv[0]);
        return 2;
    }

    jack_status_t status;
    jack_client_t* client = jack_client_open ("pelmora-probe", JackNoStartServer, &status);

    if (client == NULL)
    {
        fprintf (stderr, "no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    const double rate = jack_get_sample_rate (client);
    totalFrames = (jack_nframes_t) (atof (argv[2]) * rate);
    firstImpulse = (jack_nframes_t) (atof (argv[3]) * rate);
    period = (jack_nframes_t) fmax (1.0, atof (argv[4]) * rate);
    amplitude = (float) atof (argv[5]);
    recording = calloc ((size_t) totalFrames * 2, sizeof (float));

    const char* names[2][2] = { { "out_1", "out_2" }, { "in_1", "in_2" } };

    for (int c = 0; c < 2; ++c)
    {
        toTarget[c] = jack_port_register (client, names[0][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        fromTarget[c] = jack_port_register (client, names[1][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    /* The pattern names the target's ports, not a regular expression of other clients too. */
    char pattern[512];
    snprintf (pattern, sizeof pattern, "^%s:", argv[1]);

    if (recording == NULL || jack_set_process_callback (client, process, NULL) != 0
        || jack_set_xrun_callback (client, xrun, NULL) != 0 || jack_activate (client) != 0
        || ! connectPorts (client, pattern))
    {
        fprintf (stderr, "cannot connect to the ports of %s\n", argv[1]);
        jack_client_close (client);
        return 1;
    }

    /* Waits for the recording to fill, with a generous limit for a loaded machine. */
    const struct timespec step = { 0, 10 * 1000 * 1000 };
    for (long waited = 0; atomic_load (&recorded) < totalFrames; ++waited)
    {
        if (waited > (long) (atof (argv[2]) * 100) * 4 + 3000)
        {
            fprintf (stderr, "the JACK server stopped calling\n");
            jack_client_close (client);
            return 1;
        }
        nanosleep (&step, NULL);
    }

    jack_client_close (client);

    FILE* file = fopen (argv[6], "wb");
    if (file == NULL || fwrite (recording, sizeof (float), (size_t) totalFrames * 2, file) != (size_t) totalFrames * 2)
        return 1;
    fclose (file);

    printf ("rate %.0f impulses", rate);
    for (jack_nframes_t f = firstImpulse; f < totalFrames; f += period)
        printf (" %u", f);
    printf (" xruns");
    for (int i = 0; i < atomic_load (&xruns) && i < 64; ++i)
        printf (" %u", atomic_load (&xrunFrames[i]));
    printf ("\n");
    return 0;
}
