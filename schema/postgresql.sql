-- Billing schema for PostgreSQL. Identifiers are unquoted so that the program's statements
-- name them the same way on PostgreSQL and on Oracle. Dates are timestamp(0), as an Oracle
-- DATE holds a date with a time of day to the second.

create table operadoras_teste (
    codigo    numeric(10) primary key,
    descricao varchar(100)
);
create index operadoras_teste_descricao on operadoras_teste (descricao);

create table CONTA_TELEFONICA_TIPOS (
    codigo    numeric(10) primary key,
    descricao varchar(100)
);

create table CONTA_TELEFONICA_CLIENTES (
    codigo       numeric(10) primary key,
    nome_cliente varchar(100)
);

create table contas_telefonicas (
    CODIGO         numeric(10) primary key,
    DESCRICAO      varchar(200),
    OPERADORA      numeric(10),
    DATA_CONTA     timestamp(0),
    DATA_INI_MED   timestamp(0),
    DATA_FIM_MED   timestamp(0),
    USUARIO_TARIF  varchar(60),
    DATA_PROC      timestamp(0),
    DATA_VENC      timestamp(0),
    CODIGO_CLIENTE numeric(10),
    CODIGO_TIPO    numeric(10),
    Arquivo        varchar(255),
    GRP_CODIGO     numeric(10),
    NUMERO_A       varchar(30),
    CONTA_ROUTE    varchar(20),
    LIG_SAINTES    varchar(30),
    DATA_INICIO    timestamp(0),
    DATA_FIM       timestamp(0)
);
create index contas_telefonicas_periodo on contas_telefonicas (DATA_INICIO, DATA_FIM, OPERADORA);

create table tarifacao (
    CODIGO                numeric(10) primary key,
    NOME_CONFIGURACAO     varchar(200),
    HORARIO_INICIAL       varchar(4),
    HORARIO_FINAL         varchar(4),
    DIA_SEMANA            varchar(1),
    VALOR_TARIFA          numeric(15, 4),
    TP_TARIF_CODIGO       varchar(1),
    OPER_CODIGO_OPERADORA numeric(10),
    TIPO_CHAMADA          varchar(1)
);
create index tarifacao_nome on tarifacao (NOME_CONFIGURACAO);

create table tipos_ligacao_teste (
    CODIGO       numeric(10) primary key,
    DESCRICAO    varchar(200),
    TTM          numeric(15, 4),
    VALOR_TTM    numeric(15, 4),
    STEP         numeric(15, 4),
    VALOR_STEP   numeric(15, 4),
    CODIGO_TARIF numeric(10)
);
create index tipos_ligacao_teste_descricao on tipos_ligacao_teste (DESCRICAO);

create table ramais (
    numero_a   varchar(30),
    GRP_CODIGO numeric(10)
);
create index ramais_numero_a on ramais (numero_a);

create table usuarios (
    codigo       numeric(10) primary key,
    nome         varchar(100),
    RML_NUMERO_A varchar(30)
);
create index usuarios_ramal on usuarios (RML_NUMERO_A);

create sequence seq_cdrs;

create table cdrs (
    CODIGO                   numeric(12) primary key,
    DATA_INICIO              timestamp(0),
    DATA_FIM                 timestamp(0),
    NUMERO_B                 varchar(40),
    TIPO_CDR                 varchar(10),
    TARIFAVEL                varchar(1),
    RML_NUMERO_A             varchar(30),
    TARIF_CODIGO             numeric(10),
    VALOR_CDR                numeric(15, 4),
    OPER_CODIGO              numeric(10),
    TRUNK                    varchar(30),
    ROUTE                    varchar(30),
    PASSWORD                 varchar(30),
    IS_OK                    varchar(1),
    RML_FISICO               varchar(30),
    RML_LOGICO               varchar(30),
    GRP_CODIGO               numeric(10),
    CODIGO_USUARIO           numeric(10),
    CODIGO_TIPO_LIGACAO      numeric(10),
    CODIGO_OPERADORA         numeric(10),
    RML_ULT_COMPARTILHAMENTO varchar(20)
);
create index cdrs_marca on cdrs (RML_ULT_COMPARTILHAMENTO);
