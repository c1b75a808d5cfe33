<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutWindow</name>
    <message>
        <source>About Pulsimo</source>
        <translation>Über Pulsimo</translation>
    </message>
    <message>
        <source>Pulsimo</source>
        <translation>Pulsimo</translation>
    </message>
    <message>
        <source>Pulsimo by Brixel Software</source>
        <translation>Pulsimo von Brixel Software</translation>
    </message>
    <message>
        <source>Please donate to help me maintain and improve this FREE software. Tell your friends.  Click on the link below and send them an email.</source>
        <translation>Bitte spende, damit ich diese KOSTENLOSE Software pflegen und verbessern kann. Erzähl es deinen Freunden.  Klick auf den Link unten und schick ihnen eine E-Mail.</translation>
    </message>
    <message>
        <source>Click Here to Email a Friend</source>
        <translation>Hier klicken und einem Freund mailen</translation>
    </message>
    <message>
        <source>www.brixelsoft.com</source>
        <translation>www.brixelsoft.com</translation>
    </message>
    <message>
        <source>version 2.2  (March 8th 2008)</source>
        <translation>Version 2.2  (8. März 2008)</translation>
    </message>
    <message>
        <source>Donate $1.00 - click here!</source>
        <translation>1,00 $ spenden - hier klicken!</translation>
    </message>
    <message>
        <source>Thank You!</source>
        <translation>Danke!</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Brixel Soft Pulsimo</source>
        <translation>Brixel Soft Pulsimo</translation>
    </message>
    <message>
        <source>Pulsimo</source>
        <translation>Pulsimo</translation>
    </message>
    <message>
        <source>Test the REAL speed of your CPU </source>
        <translation>Teste die WAHRE Geschwindigkeit deiner CPU </translation>
    </message>
    <message>
        <source>Wouldn&apos;t it be nice to know how fast your processor really IS running?  Have you really just bought a super-fast 6 Ghz Pentium or AMD Thunderbird?  Or have you been sold a speedless imposter?</source>
        <translation>Wäre es nicht schön zu wissen, wie schnell dein Prozessor WIRKLICH läuft?  Hast du wirklich einen superschnellen 6-GHz-Pentium oder AMD Thunderbird gekauft?  Oder einen lahmen Hochstapler?</translation>
    </message>
    <message>
        <source>Get the low-down on your processor speed here!</source>
        <translation>Hier erfährst du, wie schnell dein Prozessor ist!</translation>
    </message>
    <message>
        <source>0                             25                             50                              75                        100</source>
        <translation>0                             25                             50                              75                        100</translation>
    </message>
    <message>
        <source>Remember, for the most accurate speed test, I need exclusive access to your CPU.  So please close all other applications.</source>
        <translation>Denk daran: Für den genauesten Test brauche ich deine CPU ganz für mich.  Bitte schließe also alle anderen Programme.</translation>
    </message>
    <message>
        <source>Accurate speed testing ahead</source>
        <translation>Gleich wird genau gemessen</translation>
    </message>
    <message>
        <source>Please make sure that you:</source>
        <translation>Bitte achte darauf, dass du:</translation>
    </message>
    <message>
        <source>- Close CPU intensive applications</source>
        <translation>- CPU-lastige Programme schließt</translation>
    </message>
    <message>
        <source>Click the &quot;Test My Speed&quot; button and wait just a short while.  You&apos;ll soon have the defacto, definitive, numero uno result on your hard-working central processor.</source>
        <translation>Klick auf „Tempo testen!“ und warte einen kleinen Moment.  Gleich hast du das maßgebliche, endgültige, einzig wahre Ergebnis deines fleißigen Hauptprozessors.</translation>
    </message>
    <message>
        <source>&amp;Test My Speed!</source>
        <translation>&amp;Tempo testen!</translation>
    </message>
    <message>
        <source>&lt;-</source>
        <translation>&lt;-</translation>
    </message>
    <message>
        <source>Click here to start your speed test</source>
        <translation>Hier klicken, um den Test zu starten</translation>
    </message>
    <message>
        <source>&amp;View Online CPU Scores</source>
        <translation>&amp;Vergleichswerte online</translation>
    </message>
    <message>
        <source>Click here to view other people&apos;s CPU scores</source>
        <translation>Hier klicken für die CPU-Ergebnisse anderer</translation>
    </message>
    <message>
        <source>PayPal Donate</source>
        <translation>Mit PayPal spenden</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Donate $1.00 - click here!</source>
        <translation>1,00 $ spenden - hier klicken!</translation>
    </message>
</context>
<context>
    <name>ResultWindow</name>
    <message>
        <source>Brixel Soft Pulsimo Result</source>
        <translation>Brixel Soft Pulsimo - Ergebnis</translation>
    </message>
    <message>
        <source>&lt;&lt;&lt;&lt;&lt;</source>
        <translation>&lt;&lt;&lt;&lt;&lt;</translation>
    </message>
    <message>
        <source>&gt;&gt;&gt;&gt;&gt;</source>
        <translation>&gt;&gt;&gt;&gt;&gt;</translation>
    </message>
    <message>
        <source>Have you got the hottest CPU speed around?</source>
        <translation>Hast du die heißeste CPU weit und breit?</translation>
    </message>
    <message>
        <source>Click the button below to see how your CPU compares in the worldwide CPU scores table. Also view other people&apos;s scores and see if your CPU is hot... or not!</source>
        <translation>Klick auf den Knopf unten und sieh, wo deine CPU in der weltweiten Bestenliste steht. Sieh dir auch die Ergebnisse anderer an: Ist deine CPU heiß ... oder nicht?</translation>
    </message>
    <message>
        <source>&amp;Submit My CPU Score</source>
        <translation>Ergebnis &amp;einreichen</translation>
    </message>
    <message>
        <source>Now you&apos;ve checked your CPU, why not check your bandwidth? Click below </source>
        <translation>Die CPU ist geprüft. Wie wäre es mit deiner Bandbreite? Klick unten </translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
</context>
<context>
    <name>SpeedResult</name>
    <message>
        <source>That&apos;s a cool speed.  But I guess it depends what year we&apos;re in.  Cool though, very cool.</source>
        <translation>Eine coole Geschwindigkeit.  Aber es kommt wohl darauf an, welches Jahr wir haben.  Trotzdem cool, sehr cool.</translation>
    </message>
    <message>
        <source>That&apos;s a cool speed.  But if you&apos;ve just bought a 1.5 then I guess you&apos;ll be a little pissed.</source>
        <translation>Eine coole Geschwindigkeit.  Aber wenn du gerade einen 1,5er gekauft hast, bist du wohl ein bisschen sauer.</translation>
    </message>
    <message>
        <source>A good speed but what year is this?  I guess you&apos;ve just gotta be pleased with a speed like this whatever the vintage.</source>
        <translation>Eine gute Geschwindigkeit, aber welches Jahr haben wir?  Mit so einem Tempo musst du wohl zufrieden sein, egal welcher Jahrgang.</translation>
    </message>
    <message>
        <source>I guess it&apos;s time to upgrade.  I hear overclocking&apos;s cheap these days.  Give it a go!</source>
        <translation>Zeit für ein Upgrade, schätze ich.  Übertakten soll heutzutage billig sein.  Versuch es doch mal!</translation>
    </message>
    <message>
        <source>I guess it&apos;s time to upgrade.  I didn&apos;t think these CPUs were still alive</source>
        <translation>Zeit für ein Upgrade, schätze ich.  Ich dachte nicht, dass diese CPUs noch leben</translation>
    </message>
</context>
<context>
    <name>pulsimo::MachineWindow</name>
    <message>
        <source>Your machine</source>
        <translation>Ihr Rechner</translation>
    </message>
    <message>
        <source>Each core&apos;s clock, measured every second</source>
        <translation>Der Takt jedes Kerns, jede Sekunde gemessen</translation>
    </message>
    <message>
        <source>Measuring...</source>
        <translation>Wird gemessen...</translation>
    </message>
    <message>
        <source>%1: %2 MHz (median)</source>
        <translation>%1: %2 MHz (Median)</translation>
    </message>
    <message>
        <source>The cores&apos; clocks cannot be read on this machine.</source>
        <translation>Der Takt der Kerne lässt sich auf diesem Rechner nicht lesen.</translation>
    </message>
    <message>
        <source>%1 %2: %3 °C</source>
        <translation>%1 %2: %3 °C</translation>
    </message>
    <message numerus="yes">
        <source>%n more</source>
        <translation>
            <numerusform>%n weiterer</numerusform>
            <numerusform>%n weitere</numerusform>
        </translation>
    </message>
    <message>
        <source>Temperatures: none readable</source>
        <translation>Temperaturen: keine lesbar</translation>
    </message>
    <message>
        <source>Temperatures: %1</source>
        <translation>Temperaturen: %1</translation>
    </message>
    <message>
        <source>Package power: %1 W</source>
        <translation>Leistungsaufnahme der Pakete: %1 W</translation>
    </message>
    <message>
        <source>Performance cores</source>
        <translation>Leistungskerne</translation>
    </message>
    <message>
        <source>Efficiency cores</source>
        <translation>Effizienzkerne</translation>
    </message>
    <message>
        <source>Low-power efficiency cores</source>
        <translation>Stromspar-Effizienzkerne</translation>
    </message>
    <message>
        <source>Cores</source>
        <translation>Kerne</translation>
    </message>
    <message>
        <source>Packages: %1, cores: %2, threads: %3</source>
        <translation>Pakete: %1, Kerne: %2, Threads: %3</translation>
    </message>
    <message>
        <source>Package %1</source>
        <translation>Paket %1</translation>
    </message>
    <message>
        <source>Core complex</source>
        <translation>Kernkomplex</translation>
    </message>
    <message>
        <source>NUMA node %1</source>
        <translation>NUMA-Knoten %1</translation>
    </message>
    <message>
        <source>P-core</source>
        <translation>P-Kern</translation>
    </message>
    <message>
        <source>E-core</source>
        <translation>E-Kern</translation>
    </message>
    <message>
        <source>LP E-core</source>
        <translation>LP-E-Kern</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Kern</translation>
    </message>
    <message>
        <source>cores: %1, threads: %2</source>
        <translation>Kerne: %1, Threads: %2</translation>
    </message>
    <message>
        <source>x%1: %1 alike neighbours, drawn as one</source>
        <translation>x%1: %1 gleiche Nachbarn, als einer gezeichnet</translation>
    </message>
    <message>
        <source>Processors %1</source>
        <translation>Prozessoren %1</translation>
    </message>
</context>
<context>
    <name>pulsimo::MainWindow</name>
    <message>
        <source>Your machine</source>
        <translation>Ihr Rechner</translation>
    </message>
</context>
<context>
    <name>pulsimo::ResultWindow</name>
    <message>
        <source>A chain of multiplications gave a clock more than 2 % off this one.</source>
        <translation>Eine Kette von Multiplikationen ergab einen Takt, der um mehr als 2 % von diesem abweicht.</translation>
    </message>
    <message>
        <source>Real speed: not measured</source>
        <translation>Echter Takt: nicht gemessen</translation>
    </message>
    <message>
        <source>The counter above ticks at a fixed %1 MHz; how fast your cores ran could not be measured here.</source>
        <translation>Der Zähler oben tickt fest mit %1 MHz; wie schnell deine Kerne liefen, ließ sich hier nicht messen.</translation>
    </message>
    <message>
        <source>Why not:</source>
        <translation>Warum nicht:</translation>
    </message>
    <message>
        <source>one core busy, its cycles counted</source>
        <translation>ein Kern ausgelastet, Takte gezählt</translation>
    </message>
    <message>
        <source>one core busy, counted by the processor</source>
        <translation>ein Kern ausgelastet, vom Prozessor gezählt</translation>
    </message>
    <message>
        <source>one core busy, timed; uncertain</source>
        <translation>ein Kern ausgelastet, gestoppt; unsicher</translation>
    </message>
    <message>
        <source>one core busy, timed</source>
        <translation>ein Kern ausgelastet, gestoppt</translation>
    </message>
    <message>
        <source>Real speed: &lt;b&gt;%1 MHz&lt;/b&gt;&lt;br&gt;%2</source>
        <translation>Echter Takt: &lt;b&gt;%1 MHz&lt;/b&gt;&lt;br&gt;%2</translation>
    </message>
    <message>
        <source>Your cores ran at %1 MHz, as the figure above says.</source>
        <translation>Deine Kerne liefen mit %1 MHz, wie die Zahl oben sagt.</translation>
    </message>
    <message>
        <source>Your cores ran at about %1 MHz; the counter above ticks at a fixed %2 MHz.</source>
        <translation>Deine Kerne liefen mit etwa %1 MHz; der Zähler oben tickt fest mit %2 MHz.</translation>
    </message>
    <message>
        <source>Your cores ran at %1 MHz; the counter above ticks at a fixed %2 MHz.</source>
        <translation>Deine Kerne liefen mit %1 MHz; der Zähler oben tickt fest mit %2 MHz.</translation>
    </message>
    <message>
        <source>How fast processor 0 actually ran while it was kept busy alone: the processor&apos;s real speed. The speed above counts the time-stamp counter, which runs at a fixed rate.</source>
        <translation>Wie schnell Prozessor 0 tatsächlich lief, während er allein ausgelastet war: der echte Takt des Prozessors. Die Zahl oben zählt den Zeitstempelzähler, der mit fester Rate läuft.</translation>
    </message>
</context>
</TS>
